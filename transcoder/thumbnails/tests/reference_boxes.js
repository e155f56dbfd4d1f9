// mutool run reference_boxes.js in.pdf out.pdf
// Copies a document with every page's media and crop box set to its crop box
// rounded outwards to whole points, and its rotation removed: the area and
// orientation a thumbnail shows, so `mutool draw -r DPI` of the copy is the
// reference picture of each thumbnail.
var doc = new PDFDocument(scriptArgs[0]);

function inherited(page, key) {
  for (var node = page; node && !node.isNull(); node = node.get("Parent")) {
    var value = node.get(key);
    if (value && value.isArray()) return value;
  }
  return null;
}

for (var i = 0; i < doc.countPages(); ++i) {
  var page = doc.findPage(i);
  var box = inherited(page, "CropBox") || inherited(page, "MediaBox");
  var x0 = box.get(0).valueOf(), y0 = box.get(1).valueOf();
  var x1 = box.get(2).valueOf(), y1 = box.get(3).valueOf();
  var rounded = doc.newArray();
  rounded.push(Math.floor(Math.min(x0, x1)));
  rounded.push(Math.floor(Math.min(y0, y1)));
  rounded.push(Math.ceil(Math.max(x0, x1)));
  rounded.push(Math.ceil(Math.max(y0, y1)));
  page.put("MediaBox", rounded);
  page.put("CropBox", rounded);
  page.put("Rotate", 0);
}
doc.save(scriptArgs[1], "");
