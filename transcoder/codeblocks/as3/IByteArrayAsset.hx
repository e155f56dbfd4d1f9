// Marks a class whose instances are binary data bound by the movie.
@:keep @:native("IByteArrayAsset")
interface IByteArrayAsset {}
