import flash.display.Loader;
import flash.net.URLRequest;

// Loads one rich-media asset; remembers the request, its instance element and
// the poster it replaces (ID 0 once the poster is gone).
@:keep @:native("customloader")
class CustomLoader extends Loader {
	var m_url:URLRequest;
	var m_finst:flash.xml.XML;
	var m_id:Int;

	@:flash.property public var Url(get, set):URLRequest;
	@:flash.property public var finst(get, set):flash.xml.XML;
	@:flash.property public var ID(get, set):Int;

	function get_Url():URLRequest {
		return m_url;
	}

	function set_Url(value:URLRequest):URLRequest {
		return m_url = value;
	}

	function get_finst():flash.xml.XML {
		return m_finst;
	}

	function set_finst(value:flash.xml.XML):flash.xml.XML {
		return m_finst = value;
	}

	function get_ID():Int {
		return m_id;
	}

	function set_ID(value:Int):Int {
		return m_id = value;
	}
}
