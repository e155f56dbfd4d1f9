import flash.display.BlendMode;
import flash.display.DisplayObject;
import flash.display.Graphics;
import flash.display.LoaderInfo;
import flash.display.MovieClip;
import flash.display.Shape;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.MouseEvent;
import flash.net.URLRequest;
import flash.system.LoaderContext;
import flash.utils.ByteArray;
import flash.xml.XML;
#if quorvel_page
import ShaderAssets;
import flash.display.Shader;
import flash.filters.ShaderFilter;
import flash.geom.Rectangle;
#end

// The document class of a page movie. Its first frame turns the configuration
// text into link areas and rich-media loaders; in the page block it also gives
// the blend-mode groups the back end drew their shaders. ArrayAccess leaves the
// class unsealed, so the timeline can set its placed instances' names on it.
@:keep @:native("quorvel")
class Quorvel extends MovieClip implements ArrayAccess<Dynamic> {
	public var myc:ByteArray;
	public var myxml:XML;
	public var ldrContext:LoaderContext;
	public var myLoader:CustomLoader;
	public var b1:CustomSimpleButton;
	public var s1:Shape;
	public var url:URLRequest;
	public var finst:XML;

	#if quorvel_page
	public var ColorShader:Class<Dynamic>;
	public var ColorBurnShader:Class<Dynamic>;
	public var ColorDodgeShader:Class<Dynamic>;
	public var ExclusionShader:Class<Dynamic>;
	public var HueShader:Class<Dynamic>;
	public var LuminosityShader:Class<Dynamic>;
	public var LuminosityMaskShader:Class<Dynamic>;
	public var SaturationShader:Class<Dynamic>;
	public var SoftLightShader:Class<Dynamic>;
	public var OrigBounds:Rectangle;
	public var NewBounds:Rectangle;
	#end

	public function new() {
		#if quorvel_page
		ColorShader = QuorvelColorShader;
		ColorBurnShader = QuorvelColorBurnShader;
		ColorDodgeShader = QuorvelColorDodgeShader;
		ExclusionShader = QuorvelExclusionShader;
		HueShader = QuorvelHueShader;
		LuminosityShader = QuorvelLuminosityShader;
		LuminosityMaskShader = QuorvelLuminosityMaskShader;
		SaturationShader = QuorvelSaturationShader;
		SoftLightShader = QuorvelSoftLightShader;
		#end
		super();
		addFrameScript(0, frame1);
	}

	public function frame1():Void {
		myc = new RichMediaContent();
		myxml = ParseConfiguration(myc);
		ldrContext = new LoaderContext();
		var items = myxml.elements();
		for (i in 0...items.length()) {
			var item = items[i];
			var name:String = untyped item.localName();
			if (name == "URL")
				AddLink(item);
			else
				AddClip(item);
		}
		#if quorvel_page
		OrigBounds = transform.pixelBounds;
		NewBounds = transform.pixelBounds;
		ApplyFilters(this);
		#end
		stop();
	}

	// A page without configuration data, or with text that does not parse, has
	// nothing to set up.
	static function ParseConfiguration(bytes:ByteArray):XML {
		var text = bytes.length > 0 ? bytes.readUTFBytes(bytes.length) : "";
		try {
			return new XML(text);
		} catch (error:Dynamic) {
			return new XML("");
		}
	}

	function AddLink(link:XML):Void {
		var loader = new CustomLoader();
		loader.Url = new URLRequest(link.attribute("URI").toString());
		loader.contentLoaderInfo.addEventListener(Event.COMPLETE, onComplete);
		b1 = MakeButton(link, true);
		b1.loader = loader;
		b1.addEventListener(MouseEvent.MOUSE_DOWN, buttonClick2);
		addChild(b1);
	}

	function AddClip(clip:XML):Void {
		var id = Std.int(Std.parseFloat(clip.attribute("id").toString()));
		var instances = clip.elements();
		for (k in 0...instances.length()) {
			var instance = instances[k];
			// An instance whose asset was not written has nothing to load.
			if (instance.child("Asset").toString() == "")
				continue;
			var loader = new CustomLoader();
			loader.ID = id;
			loader.finst = instance;
			addChild(loader);
			loader.Url = new URLRequest(instance.child("Asset").toString());
			loader.contentLoaderInfo.addEventListener(Event.COMPLETE, onComplete);
			// An asset that cannot be loaded leaves its poster in place.
			loader.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, IgnoreLoadError);
			if (instance.attribute("AutoActivate").toString() == "true") {
				loader.load(loader.Url, ldrContext);
			} else {
				b1 = MakeButton(instance, false);
				b1.loader = loader;
				b1.addEventListener(MouseEvent.MOUSE_DOWN, buttonClick);
				addChild(b1);
			}
		}
	}

	static function IgnoreLoadError(event:IOErrorEvent):Void {}

	// An invisible button over the element's rectangle.
	function MakeButton(area:XML, handCursor:Bool):CustomSimpleButton {
		s1 = new Shape();
		s1.graphics.beginFill(0xFFCC00);
		s1.graphics.drawRect(Number(area, "x"), Number(area, "y"), Number(area, "width"), Number(area, "height"));
		s1.graphics.endFill();
		var button = new CustomSimpleButton();
		button.hitTestState = s1;
		button.upState = s1;
		button.useHandCursor = handCursor;
		button.alpha = 0;
		return button;
	}

	static function Number(element:XML, attribute:String):Float {
		return Std.parseFloat(element.attribute(attribute).toString());
	}

	static function Place(target:DisplayObject, instance:XML):Void {
		target.x = Number(instance, "x");
		target.y = Number(instance, "y");
		target.width = Number(instance, "width");
		target.height = Number(instance, "height");
	}

	// Activates a rich-media instance once.
	public function buttonClick(event:MouseEvent):Void {
		var button:CustomSimpleButton = cast event.currentTarget;
		var loader:CustomLoader = cast button.loader;
		loader.load(loader.Url, ldrContext);
		removeChild(button);
	}

	public function buttonClick2(event:MouseEvent):Void {
		var button:CustomSimpleButton = cast event.currentTarget;
		var loader:CustomLoader = cast button.loader;
		if (IsNavigable(loader.Url.url))
			untyped __global__["flash.net.navigateToURL"](loader.Url);
	}

	// Only web and mail addresses, and addresses relative to the movie, reach
	// the player's navigation: a link must not run script or open local files.
	static function IsNavigable(address:String):Bool {
		for (i in 0...address.length) {
			var c:Int = untyped address.charCodeAt(i);
			if (c == ":".code) {
				var scheme = address.substr(0, i).toLowerCase();
				return scheme == "http" || scheme == "https" || scheme == "mailto";
			}
			if (c == "/".code || c == "?".code || c == "#".code)
				return true;
		}
		return true;
	}

	public function onComplete(event:Event):Void {
		var info:LoaderInfo = cast event.target;
		myLoader = cast info.loader;
		finst = myLoader.finst;
		if (myLoader.ID > 0) {
			var poster = getChildByName("RichMedia_" + myLoader.ID);
			if (poster != null)
				removeChild(poster);
			myLoader.ID = 0;
		}
		try {
			var mc:MovieClip = untyped __as__(info.content, MovieClip);
			if (mc == null) {
				Place(myLoader, finst);
				return;
			}
			var player:DisplayObject = untyped mc.hasOwnProperty("videoPlayer") ? mc.videoPlayer : mc;
			Place(player, finst);
			addChild(mc);
			mc.enabled = true;
			mc.visible = true;
			SetVariables(mc, finst.child("Params").child("QuibbVars").attributes());
		} catch (error:Dynamic) {
			Place(myLoader, finst);
		}
	}

	// Each variable is set on its own, so one the content refuses does not stop
	// the others; names that are not identifiers are passed over.
	static function SetVariables(mc:MovieClip, variables:flash.xml.XMLList):Void {
		for (k in 0...variables.length()) {
			var name:String = untyped variables[k].localName();
			var value = variables[k].toString();
			if (!IsIdentifier(name))
				continue;
			for (c in 0...mc.numChildren) {
				var child:Dynamic = mc.getChildAt(c);
				try {
					if (child.hasOwnProperty(name))
						untyped child[name] = value;
				} catch (error:Dynamic) {}
			}
			try {
				untyped mc[name] = value;
			} catch (error:Dynamic) {}
		}
	}

	static function IsIdentifier(name:String):Bool {
		if (name == null || name.length == 0)
			return false;
		for (i in 0...name.length) {
			var c:Int = untyped name.charCodeAt(i);
			var letter = (c >= "a".code && c <= "z".code) || (c >= "A".code && c <= "Z".code) || c == "_".code || c == "$".code;
			if (!letter && (i == 0 || c < "0".code || c > "9".code))
				return false;
		}
		return true;
	}

	#if quorvel_page
	public function ApplyFilters(clip:MovieClip):Bool {
		var result = switch (clip.name) {
			case "Color": SetBlendShader(clip, ColorShader);
			case "ColorBurn": SetBlendShader(clip, ColorBurnShader);
			case "ColorDodge": SetBlendShader(clip, ColorDodgeShader);
			case "Exclusion": SetBlendShader(clip, ExclusionShader);
			case "Hue": SetBlendShader(clip, HueShader);
			case "Luminosity": SetBlendShader(clip, LuminosityShader);
			case "Saturation": SetBlendShader(clip, SaturationShader);
			case "SoftLight": SetBlendShader(clip, SoftLightShader);
			case "TransparencyMask": SetMask(clip, 0);
			case "TransparencyMask_Inverted": SetMask(clip, 1);
			case "TransparencyMask_Clipped": SetMask(clip, 2);
			case "TransparencyMask_Inverted_Clipped": SetMask(clip, 3);
			case name: name.substr(0, 8) == "pattern_" && SetPattern(clip);
		}
		var childApplied = false;
		for (i in 0...clip.numChildren) {
			var child:DisplayObject = clip.getChildAt(i);
			if (untyped __is__(child, MovieClip) && ApplyFilters(cast child))
				childApplied = true;
		}
		if (childApplied && clip.blendMode == BlendMode.NORMAL) {
			clip.blendMode = BlendMode.LAYER;
			return true;
		}
		return result;
	}

	// A mode without shader data gives no shader: the group then draws as a
	// normal one instead of failing the frame script.
	static function MakeShader(data:Class<Dynamic>):Shader {
		if (data == null)
			return null;
		try {
			var bytes:ByteArray = untyped __as__(__new__(data), ByteArray);
			if (bytes == null || bytes.length == 0)
				return null;
			return new Shader(bytes);
		} catch (error:Dynamic) {
			return null;
		}
	}

	static function SetBlendShader(clip:MovieClip, data:Class<Dynamic>):Bool {
		var shader = MakeShader(data);
		if (shader == null)
			return false;
		clip.blendShader = shader;
		return true;
	}

	// mode: 0 plain, 1 inverted, 2 clipped, 3 inverted and clipped.
	function SetMask(clip:MovieClip, mode:Int):Bool {
		var shader = MakeShader(LuminosityMaskShader);
		if (shader == null || clip.parent == null)
			return false;
		untyped shader.data.mode.value = [mode];
		clip.blendShader = shader;
		clip.cacheAsBitmap = true;
		var bounds = clip.parent.transform.pixelBounds;
		FillArea(clip.graphics, bounds, 0.01);
		if (untyped __is__(clip.parent, flash.display.Sprite))
			FillArea((cast clip.parent : flash.display.Sprite).graphics, bounds, 0.01);
		return true;
	}

	static function FillArea(graphics:Graphics, area:Rectangle, alpha:Float):Void {
		graphics.beginFill(0, alpha);
		graphics.drawRect(area.x, area.y, area.width, area.height);
		graphics.endFill();
	}

	// The movie defines no pattern shader of its own; one is used only when
	// the content brings a class of that name.
	function SetPattern(clip:MovieClip):Bool {
		var data:Class<Dynamic> = null;
		try {
			data = untyped __global__["flash.utils.getDefinitionByName"]("PatternShader");
		} catch (error:Dynamic) {}
		var shader = MakeShader(data);
		if (shader == null || clip.parent == null)
			return false;
		untyped clip.myfiltershader = shader;
		untyped clip.patternshader = shader;
		ScalePattern(OrigBounds, NewBounds, clip);
		FillArea(clip.graphics, clip.parent.transform.pixelBounds, 0);
		clip.addEventListener(Event.ENTER_FRAME, UpdatePattern);
		return true;
	}

	// The clip's name is "pattern_" + cell width + "_" + cell height.
	public function ScalePattern(start:Rectangle, current:Rectangle, clip:MovieClip):Void {
		var name = clip.name;
		var k = name.indexOf("_", 8);
		var shader:Shader = untyped clip.myfiltershader;
		if (k < 0 || shader == null)
			return;
		untyped shader.data.cellwidth.value = [Std.parseFloat(name.substring(8, k)) * current.width / start.width];
		untyped shader.data.cellheight.value = [Std.parseFloat(name.substr(k + 1)) * current.height / start.height];
		clip.filters = [new ShaderFilter(shader)];
	}

	public function UpdatePattern(event:Event):Void {
		var bounds = transform.pixelBounds;
		if (NewBounds.width != bounds.width) {
			NewBounds = bounds;
			ScalePattern(OrigBounds, NewBounds, cast event.target);
		}
	}
	#end
}
