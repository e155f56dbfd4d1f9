// The blend-mode shader data, one class per mode, each bound to the binary
// data the page worker adds under the same name. A mode the back end has no
// shader for stays unbound and yields no bytes.
@:keep @:native("quorvel_ColorShader") class QuorvelColorShader extends ByteArrayAsset {}
@:keep @:native("quorvel_ColorBurnShader") class QuorvelColorBurnShader extends ByteArrayAsset {}
@:keep @:native("quorvel_ColorDodgeShader") class QuorvelColorDodgeShader extends ByteArrayAsset {}
@:keep @:native("quorvel_ExclusionShader") class QuorvelExclusionShader extends ByteArrayAsset {}
@:keep @:native("quorvel_HueShader") class QuorvelHueShader extends ByteArrayAsset {}
@:keep @:native("quorvel_LuminosityShader") class QuorvelLuminosityShader extends ByteArrayAsset {}
@:keep @:native("quorvel_LuminosityMaskShader") class QuorvelLuminosityMaskShader extends ByteArrayAsset {}
@:keep @:native("quorvel_SaturationShader") class QuorvelSaturationShader extends ByteArrayAsset {}
@:keep @:native("quorvel_SoftLightShader") class QuorvelSoftLightShader extends ByteArrayAsset {}
