// Bound by the movie to the binary data that holds the configuration text;
// constructing it yields those bytes, or none when the page has no such data.
@:keep @:native("richmediacontent")
class RichMediaContent extends flash.utils.ByteArray {}
