// Base of the shader data classes: the movie binds each to the binary data
// the page worker adds under its name.
@:keep @:native("ByteArrayAsset")
class ByteArrayAsset extends flash.utils.ByteArray implements IByteArrayAsset {
	public static final VERSION:String = "3.0.0.0";
}
