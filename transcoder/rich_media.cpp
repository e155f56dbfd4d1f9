/*
 * Walks one page's annotations and gathers what the movie's player code needs to show links and
 * rich media. A PageWork carries the shared state through the helpers: each link adds an area to
 * the configuration text, while each rich-media annotation writes its assets to disk first, then
 * adds poster clips and instances that may load only those assets. The finished text goes into the
 * movie's frame once, after the last annotation, and only if it has elements. Refused names and
 * addresses are reported and skipped, but errors not caught here leave ConvertRichMedia.
 */
#include "rich_media.h"

#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>

#include "configuration_text.h"
#include "driver.h"
#include "meetrix/codeblocks/code_blocks.h"
#include "pdf/color_pipeline.h"
#include "pdf/pdf_layer.h"
#include "safe_names.h"
#include "threads.h"

namespace quorvel {
namespace {

using namespace KLU_T_MT;
namespace pdf = quorvel::pdf;

// Addresses, asset names and variable strings are read whole up to this
// size; a longer one is left out with a message, never cut.
constexpr size_t kValueLimit = 65536;

// The static lock is shared by all callers, so messages from pages converted at the same time do
// not mix within a line. A null stream means silence.
void Say(std::ostream* diagnostics, const std::string& text) {
  if (!diagnostics) return;
  static std::mutex lock;
  std::lock_guard guard(lock);
  *diagnostics << "quorvelapp: " << text << '\n';
}

// A name from the document as it may be shown in a message.
std::string Shown(std::string_view name) {
  // The result is quoted and holds at most 200 bytes of the name, with "..." marking a cut. The
  // limit counts bytes, so it may fall inside a UTF-8 character.
  std::string out = "\"";
  for (char c : name.substr(0, 200)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  return out + (name.size() > 200 ? "...\"" : "\"");
}

FixedRect Fixed(const VMRKFixedRect& r) {
  return {r.left, r.top, r.right, r.bottom};
}

// The value is 16.16 fixed point: 98304 gives 1.5. Dividing as double keeps all 32 bits until the
// one rounding to float.
float Points(int32_t fixed) {
  return static_cast<float>(static_cast<double>(fixed) / 65536.0);
}

// The folder of the output prefix: the assets go beside the movies, where
// the player looks for them.
std::string AssetFolder(const std::string& prefix) {
  // The slash is kept so that a file name can follow directly: "out/movie" gives "out/", and
  // "movie" gives an empty folder.
  const size_t slash = prefix.rfind('/');
  return slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
}

// The view owns nothing; the bytes must live as long as it is used.
std::string_view Text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ConvertRichMedia fills this by position, so a change in the order of the fields must be made
// there too.
struct PageWork {
  const RichMediaRequest& request;
  std::ostream* diagnostics;
  std::string where;  // "page N: "
  std::string base;   // the document's base address
  FramePlacement placement;
  ConfigurationText text;
  RichMediaResult result;
};

void ConvertLink(PageWork& work, VMRKAnnot annot) {
  const VMRKCosObj d = pdf::AnnotationDict(annot);
  // A link with a "Dest", without an action, or whose action has no "URI" is passed over without a
  // message; only links to addresses are converted.
  if (pdf::CosHas(d, "Dest") || !pdf::CosHas(d, "A")) return;
  const VMRKCosObj action = pdf::CosGet(d, "A");
  if (!pdf::CosHas(action, "URI")) return;
  std::string address;
  if (!pdf::CosStringBytes(pdf::CosGet(action, "URI"), kValueLimit, address)) {
    Say(work.diagnostics, work.where + "a link whose address is longer than " +
                              std::to_string(kValueLimit) + " bytes is left out");
    return;
  }
  std::string why;
  // The base address goes in with the link's own, and a refusal comes back as an empty result with
  // the reason in why.
  const std::optional<std::string> target = LinkTarget(address, work.base, &why);
  if (!target) {
    Say(work.diagnostics, work.where + "the link to " + Shown(address) + " is left out: " + why);
    return;
  }
  work.text.AddLink(work.placement.Rect(Fixed(pdf::AnnotationRect(annot))), *target);
}

// Only the "XA" activation waits for a press.
bool ActivatesAtOnce(VMRKCosObj annotation) {
  const VMRKCosObj settings = pdf::CosGet(annotation, "RichMediaSettings");
  const VMRKCosObj activation = pdf::CosGet(settings, "Activation");
  // A missing condition counts as immediate activation, and so does a condition that is not a
  // name, since an empty optional differs from "XA".
  if (!pdf::CosHas(activation, "Condition")) return true;
  return pdf::CosNameText(pdf::CosGet(activation, "Condition")) != "XA";
}

struct Poster {
  CSWFPortObject instance;
  uint32_t id = 0;
};

// The annotation's normal appearance as a clip at its own size, placed with
// its top-left corner on the annotation's and turned with the page.
Poster MakePoster(PageWork& work, VMRKCosObj annotation, const FixedRect& rect) {
  const VMRKCosObj appearance = pdf::CosGet(pdf::CosGet(annotation, "AP"), "N");
  const VMRKCosObj resources = pdf::CosGet(appearance, "Resources");
  const VMRKFixedRect box = pdf::AppearanceBounds(appearance, resources);
  const float left = Points(box.left), top = Points(box.top);
  const float right = Points(box.right), bottom = Points(box.bottom);
  const CSWFPortAnimation& animation = *work.request.animation;
  const CSWFPortMovieClip clip = animation.NewMovieClip();
  clip.BeginDefinition();
  {
    const CSWFPortFrame clip_frame = clip.NewFrame();
    // The port's size is the appearance box cut down to whole points: a box 100.7 wide gives 100.
    // The inner block ends the port and its frame before EndDefinition closes the clip.
    CVRXSWFPort port(static_cast<int32_t>(static_cast<double>(right) - left),
                     static_cast<int32_t>(static_cast<double>(top) - bottom), clip_frame,
                     clip_frame, animation);
    {
      // The lock covers only building and installing the colour pipeline; it is released before
      // the drawing, so that pages do not wait for each other's appearance.
      MTCondition::Lock lock(GlobalCondition());
      BuildColorPipeline(work.request.colors->Dictionary()).InstallInVRXPort(port);
    }
    // Moves the box's lower left corner to the origin: a box starting at 10, 20 is shifted by -10,
    // -20.
    port.Translate(-left, -bottom);
    pdf::DrawFormWithResources(port, appearance, resources);
  }
  clip.EndDefinition();
  Poster poster{clip.NewObject(), static_cast<uint32_t>(clip.GetID())};
  const auto [x, y] = work.placement.Point(rect.left, rect.top);
  // Turned clockwise, as the page is.
  if (work.placement.Rotation() != 0) {
    poster.instance.Rotate(-static_cast<float>(work.placement.Rotation()));
  }
  poster.instance.Translate(x, y);
  // The name carries the clip's ID, the same number that BeginClip receives for the configuration
  // text.
  poster.instance.SetName(("RichMedia_" + std::to_string(poster.id)).c_str());
  return poster;
}

// What an instance loads: only an asset this page wrote, by its address.
std::optional<InstanceAsset> AssetOf(PageWork& work, VMRKCosObj instance,
                                     const std::set<std::string>& written) {
  std::string bytes;
  if (!pdf::CosStringBytes(pdf::CosGet(pdf::CosGet(instance, "Asset"), "F"), kValueLimit, bytes)) {
    Say(work.diagnostics, work.where + "an asset name longer than " + std::to_string(kValueLimit) +
                              " bytes is left out");
    return std::nullopt;
  }
  // The name must come from the same function WriteEmbeddedFile uses, or it would not match the
  // entries in written.
  const std::string name = NameFromPdfKey(bytes);
  if (!written.count(name)) {
    Say(work.diagnostics,
        work.where + "the asset " + Shown(name) + " was not written, so nothing loads it");
    return std::nullopt;
  }
  InstanceAsset asset{AssetAddress(name), std::nullopt, std::nullopt};
  const VMRKCosObj params = pdf::CosGet(instance, "Params");
  if (pdf::CosHas(params, "Binding")) {
    asset.binding = pdf::CosObjectText(pdf::CosGet(params, "Binding"));
  }
  if (pdf::CosHas(params, "QuibbVars")) {
    std::string text;
    // Variables that are too long are dropped alone; the instance still loads its asset, just
    // without them.
    if (!pdf::CosStringBytes(pdf::CosGet(params, "QuibbVars"), kValueLimit, text)) {
      Say(work.diagnostics, work.where + "variables longer than " + std::to_string(kValueLimit) +
                                " bytes are left out");
    } else {
      std::vector<std::string> dropped;
      asset.variables = SplitVariables(text, &dropped);
      for (const std::string& variable : dropped) {
        Say(work.diagnostics, work.where + "the variable " + Shown(variable) +
                                  " is left out: no usable name, or named twice");
      }
    }
  }
  return asset;
}

// Converts a rich-media annotation; true when it is to leave the page.
bool ConvertRichMediaAnnotation(PageWork& work, VMRKAnnot annot) {
  const VMRKCosObj d = pdf::AnnotationDict(annot);
  // The early returns of false keep the annotation on the page, where it is drawn as usual.
  if (!pdf::CosHas(d, "RichMediaContent")) return false;
  const VMRKCosObj content = pdf::CosGet(d, "RichMediaContent");
  if (!pdf::CosHas(content, "Assets")) return false;
  const WorkerSettings& settings = *work.request.settings;
  std::set<std::string> written;
  const std::string folder = AssetFolder(settings.outputDir);
  // The assets must be written before the configurations are read, because AssetOf accepts only
  // names found in written. An entry that fails is left out of the set and the walk goes on.
  pdf::WalkNameTree(pdf::CosGet(content, "Assets"), [&](VMRKCosObj key, VMRKCosObj value) {
    if (std::optional<std::string> name =
            WriteEmbeddedFile(key, value, folder, settings.documentPath, work.diagnostics)) {
      written.insert(*name);
    }
    return true;
  });
  const FixedRect rect = Fixed(pdf::AnnotationRect(annot));
  // Comes after the walk, so an annotation without configurations stays on the page although its
  // assets are already on disk.
  if (!pdf::CosHas(content, "Configurations")) return false;
  const VMRKCosObj configurations = pdf::CosGet(content, "Configurations");
  const bool at_once = ActivatesAtOnce(d);
  const FrameRect area = work.placement.Rect(rect);
  for (int32_t k = 0; k < pdf::CosArrayLength(configurations); ++k) {
    const VMRKCosObj configuration = pdf::CosArrayAt(configurations, k);
    if (pdf::CosHas(configuration, "Subtype")) {
      const std::optional<std::string> subtype =
          pdf::CosNameText(pdf::CosGet(configuration, "Subtype"));
      // A configuration without a subtype is converted. One whose subtype is not a name is
      // skipped, as an empty optional differs from both texts.
      if (subtype != "Video" && subtype != "Quibb") continue;
    }
    // Each accepted configuration gets a poster of its own, and the instances up to EndClip belong
    // to that poster's ID.
    const Poster poster = MakePoster(work, d, rect);
    work.text.BeginClip(poster.id);
    work.result.posters.push_back(poster.instance);
    const VMRKCosObj instances = pdf::CosGet(configuration, "Instances");
    for (int32_t j = 0; j < pdf::CosArrayLength(instances); ++j) {
      const VMRKCosObj instance = pdf::CosArrayAt(instances, j);
      std::optional<InstanceAsset> asset;
      if (pdf::CosHas(instance, "Asset")) asset = AssetOf(work, instance, written);
      // An instance whose asset is missing or refused is still described, with a null asset.
      work.text.AddInstance(area, at_once, asset ? &*asset : nullptr);
    }
    work.text.EndClip();
  }
  return true;
}

// Hands the configuration text to the player code of the movie.
void Attach(PageWork& work) {
  const WorkerSettings& settings = *work.request.settings;
  const CSWFPortFrame& frame = *work.request.frame;
  const std::string text = work.text.Finish();
  if (!settings.as2) {
    // The player code adds its link areas and loaded content above the
    // page at run time. Players that keep a clipping layer of the page's
    // drawing open up to its last depth would clip them to it: an empty
    // clip above everything closes the page's clipping first.
    const CSWFPortMovieClip closing = work.request.animation->NewMovieClip();
    closing.BeginDefinition();
    closing.EndDefinition();
    work.result.posters.push_back(closing.NewObject());
    frame.AddBinaryData(text, meetrix::codeblocks::kConfigurationData);
    // With "-m" the page worker attaches the page code block instead.
    if (!settings.transparency) {
      frame.AddABC(Text(meetrix::codeblocks::RichMediaCodeBlock()));
      frame.AddSymbol(CSWFPortObject(), meetrix::codeblocks::kDocumentClass);
    }
  } else {
    std::vector<uint8_t> actions;
    try {
      // Only a text too long for the splice is handled here. The return skips the flag at the end,
      // so configurationAttached is not set, while the posters already made stay in the result.
      actions = meetrix::codeblocks::SpliceLinkConfiguration(text);
    } catch (const std::length_error&) {
      Say(work.diagnostics, work.where +
                                "the page's links are left out: their description is longer than "
                                "an ActionScript 2 movie can hold");
      return;
    }
    frame.AddAction(Text(actions), 0, "");
    {
      const CSWFPortMovieClip empty = frame.NewMovieClip();
      empty.BeginDefinition();
      empty.EndDefinition();
    }
    frame.AddAction(Text(meetrix::codeblocks::ButtonClassBlock()), 1,
                    meetrix::codeblocks::kButtonClassName);
  }
  work.result.configurationAttached = true;
}

}  // namespace

RichMediaResult ConvertRichMedia(VMRKDocument document, const RichMediaRequest& request,
                                 std::ostream* diagnostics) {
  const WorkerSettings& settings = *request.settings;
  const pdf::AnnotatedPage page(document, request.index);
  const VMRKAtom rich_media = pdf::AtomOf("RichMedia");
  const VMRKAtom link = pdf::AtomOf("Link");
  PageWork work{request,
                diagnostics,
                "page " + std::to_string(int64_t{request.index} + 1) + ": ",
                settings.links ? DocumentBaseAddress() : std::string(),
                FramePlacement(Fixed(page.CropBox()), page.Rotation()),
                {},
                {}};
  // The count is read anew on each pass because removal shrinks it. With three annotations and
  // index 1 removed, i goes to 2 and back to 1, where the former third one now stands.
  for (int32_t i = 0; i < page.AnnotationCount();) {
    const VMRKAnnot annot = page.Annotation(i);
    ++i;
    const VMRKAtom subtype = pdf::AnnotationSubtype(annot);
    if (settings.links && subtype == link) {
      ConvertLink(work, annot);
    } else if (settings.richMedia && subtype == rich_media &&
               ConvertRichMediaAnnotation(work, annot)) {
      // The annotation leaves the page, so the page is drawn without it; the
      // next one moves into its place.
      --i;
      page.RemoveAnnotation(i);
    }
  }
  if (work.text.HasElements()) Attach(work);
  // A member of a local is not moved on return by itself; without std::move the result would be
  // copied.
  return std::move(work.result);
}

std::optional<std::string> WriteEmbeddedFile(VMRKCosObj key, VMRKCosObj value,
                                             const std::string& folder, const std::string& input,
                                             std::ostream* diagnostics) {
  // An entry without "EF", or without "F" inside it, is skipped in silence; the refusals for
  // length, name or writing give a message.
  if (!pdf::CosHas(value, "EF")) return std::nullopt;
  const VMRKCosObj files = pdf::CosGet(value, "EF");
  std::string bytes;
  if (!pdf::CosStringBytes(key, kValueLimit, bytes)) {
    Say(diagnostics, "an embedded file whose name is longer than " + std::to_string(kValueLimit) +
                         " bytes is not written");
    return std::nullopt;
  }
  if (!pdf::CosHas(files, "F")) return std::nullopt;
  const std::string name = NameFromPdfKey(bytes);
  if (const std::string why = UnsafeNameReason(name); !why.empty()) {
    Say(diagnostics, "the embedded file " + Shown(name) + " is not written: " + why);
    return std::nullopt;
  }
  // Only opening and copying the stream is guarded. A raise from the lookups above leaves the
  // function and ends the caller's walk.
  try {
    pdf::CosStreamReader reader(pdf::CosGet(files, "F"));
    // The stream is passed on through the buffer it is given, so the file need not fit in memory.
    WriteOutputFile(
        folder, name, [&](char* buffer, size_t size) { return reader.Read(buffer, size); }, input);
  } catch (const std::runtime_error& error) {
    // PDF-library raises and failed writes alike: the walk goes on.
    Say(diagnostics, "the embedded file " + Shown(name) + " is not written: " + error.what());
    return std::nullopt;
  }
  return name;
}

}  // namespace quorvel
