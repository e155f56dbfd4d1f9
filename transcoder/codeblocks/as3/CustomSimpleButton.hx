import flash.display.Loader;
import flash.display.SimpleButton;

// An invisible hit area over a link or a poster; it carries the loader it acts on.
@:keep @:native("customsimplebutton")
class CustomSimpleButton extends SimpleButton {
	var m_loader:Loader;

	@:flash.property public var loader(get, set):Loader;

	function get_loader():Loader {
		return m_loader;
	}

	function set_loader(value:Loader):Loader {
		return m_loader = value;
	}
}
