import flash.display.MovieClip;

// The document class of the developer test movie: it counts its frames, so a
// player shows the code ran. ArrayAccess leaves the class unsealed, so the
// timeline can set the named button on it.
@:keep @:native("test.as$1")
class TestMovie extends MovieClip implements ArrayAccess<Dynamic> {
	public var framesSeen:Int = 0;

	public function new() {
		super();
		addEventListener("enterFrame", function(_) framesSeen++);
	}
}
