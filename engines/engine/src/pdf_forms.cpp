// Form XObjects drawn on their own, the way a page's "Do" draws them: the
// form's /Matrix, a clip to its /BBox, then its content with its resources.
// Into a port through the one port lookup page drawing uses, or without a
// port into a scratch raster.

#include "canvas_internal.h"
#include "internal.h"
#include "meetrix/engine/pdf_objects.h"

namespace meetrix::engine {

namespace {

struct FormRun {
  pdf_document* doc;
  pdf_obj* form;
  pdf_obj* resources;
  fz_matrix ctm;
};

void RunFormBody(fz_context* ctx, fz_device* device, void* data) {
  const auto* run = static_cast<const FormRun*>(data);
  pdf_processor* proc = nullptr;
  fz_path* clip = nullptr;
  fz_var(proc);
  fz_var(clip);
  fz_try(ctx) {
    const fz_matrix ctm =
        fz_concat(pdf_dict_get_matrix(ctx, run->form, PDF_NAME(Matrix)), run->ctm);
    const fz_rect bbox = pdf_dict_get_rect(ctx, run->form, PDF_NAME(BBox));
    clip = fz_new_path(ctx);
    fz_rectto(ctx, clip, bbox.x0, bbox.y0, bbox.x1, bbox.y1);
    fz_clip_path(ctx, device, clip, 0, ctm, fz_infinite_rect);
    proc = pdf_new_run_processor(ctx, device, ctm, "View", nullptr, nullptr, nullptr);
    pdf_process_contents(ctx, proc, run->doc, run->resources, run->form, nullptr);
    pdf_close_processor(ctx, proc);
    fz_pop_clip(ctx, device);
  }
  fz_always(ctx) {
    pdf_drop_processor(ctx, proc);
    fz_drop_path(ctx, clip);
  }
  fz_catch(ctx) {
    fz_rethrow(ctx);
  }
}

}  // namespace

void DrawForm(CosObj form, CosObj resources, void* port) {
  fz_context* ctx = Ctx();
  if (!form.doc) throw EngineError(kBadParameter, "no form");
  Checked(form.doc);
  int is_stream = 0;
  pdf_obj* res = Obj(resources);
  Guarded(ctx, kDamaged, "cannot read the form", [&] {
    is_stream = pdf_is_stream(ctx, Obj(form));
    // A form drawn without resources of the caller's uses its own.
    if (is_stream && !pdf_is_dict(ctx, res))
      res = pdf_dict_get(ctx, Obj(form), PDF_NAME(Resources));
  });
  if (!is_stream) throw EngineError(kBadParameter, "the form is no stream");
  if (port) {
    const PortTarget target = FindPortTarget(port);
    FormRun run{form.doc->pdf, Obj(form), res, ToFz(target.ctm)};
    RunOnCanvas(ctx, target.canvas, target.clips, kDamaged, "cannot draw the form", &RunFormBody,
                &run);
    return;
  }
  FormRun run{form.doc->pdf, Obj(form), res, fz_identity};
  fz_pixmap* scratch = nullptr;
  fz_device* device = nullptr;
  Guarded(ctx, kDamaged, "cannot draw the form", [&] {
    fz_try(ctx) {
      fz_rect area = fz_transform_rect(pdf_dict_get_rect(ctx, run.form, PDF_NAME(BBox)),
                                       pdf_dict_get_matrix(ctx, run.form, PDF_NAME(Matrix)));
      // A hostile /BBox must not ask for a huge raster.
      area = fz_intersect_rect(area, fz_make_rect(-2048, -2048, 2048, 2048));
      scratch = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), fz_round_rect(area), nullptr, 0);
      fz_clear_pixmap_with_value(ctx, scratch, 0xFF);
      device = fz_new_draw_device(ctx, fz_identity, scratch);
      RunFormBody(ctx, device, &run);
      fz_close_device(ctx, device);
    }
    fz_always(ctx) {
      fz_drop_device(ctx, device);
      fz_drop_pixmap(ctx, scratch);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  });
}

}  // namespace meetrix::engine
