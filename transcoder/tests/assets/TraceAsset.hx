import flash.display.MovieClip;
import flash.display.Sprite;
import flash.events.Event;

// A rich-media asset for the player tests: each frame it fills its own
// 80 by 80 square with the colour its `colour` variable names (yellow while
// it has none) and says in the player's trace what it was given. Built with
// -D video it also has a `videoPlayer` child, a green square of 10 by 10.
// It is bound as the movie's own class, so haxe's runtime (Boot) never
// starts: only the player's own functions are called.
@:keep @:native("TraceAsset")
class TraceAsset extends MovieClip {
	public var colour:String;
	#if video
	public var videoPlayer:Sprite;
	#end

	public function new() {
		super();
		#if video
		videoPlayer = new Sprite();
		videoPlayer.graphics.beginFill(0x00C800);
		videoPlayer.graphics.drawRect(0, 0, 10, 10);
		videoPlayer.graphics.endFill();
		addChild(videoPlayer);
		#end
		addEventListener(Event.ENTER_FRAME, Tick);
	}

	function Tick(event:Event):Void {
		untyped __global__["trace"]("asset: colour=" + colour + " x=" + x + " y=" + y);
		graphics.clear();
		graphics.beginFill(colour == null ? 0xFFFF00 : untyped __global__["parseInt"](colour));
		graphics.drawRect(0, 0, 80, 80);
		graphics.endFill();
	}
}
