#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "tools/korax/output_file.h"
#include "tools/korax/trace_plot.h"

namespace korax::cli {
namespace {

constexpr int kWidth = 1200;
constexpr int kPanelHeight = 160;
constexpr int kMarginLeft = 90;
constexpr int kMarginRight = 20;
constexpr int kMarginTop = 36;
constexpr int kMarginBottom = 36;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// cairo's stream writer: the bytes go to the output file; an error is kept for after cairo
// returns, since exceptions must not cross its C frames.
struct Sink {
  OutputFile& file;
  std::string error;
};

cairo_status_t writeToSink(void* closure, const unsigned char* data, unsigned int length) {
  auto& sink = *static_cast<Sink*>(closure);
  try {
    sink.file.write({data, length});
    return CAIRO_STATUS_SUCCESS;
  } catch (const std::exception& error) {
    sink.error = error.what();
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

void text(cairo_t* cr, double x, double y, const std::string& line) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, line.c_str());
}

}  // namespace

const char* plotUnavailableReason() {
  return nullptr;
}

TracePlot::TracePlot(std::vector<std::string> columnNames, SampleType type)
    : names_(std::move(columnNames)), type_(type), buckets_(names_.size()) {
  for (auto& column : buckets_) column.reserve(kMaxBuckets);
}

std::int32_t TracePlot::value(std::uint16_t sample) const {
  return type_ == SampleType::kInt16 ? static_cast<std::int16_t>(sample) : sample;
}

void TracePlot::add(std::span<const std::uint16_t> samples) {
  const std::size_t columns = names_.size();
  for (std::size_t at = 0; at + columns <= samples.size(); at += columns) {
    const auto full = [this] { return buckets_[0].empty() || framesInLast_ == framesPerBucket_; };
    if (full() && buckets_[0].size() == kMaxBuckets) mergeBuckets();
    if (full()) {
      for (auto& column : buckets_) column.push_back({INT32_MAX, INT32_MIN});
      framesInLast_ = 0;
    }
    for (std::size_t c = 0; c < columns; ++c) {
      Bucket& bucket = buckets_[c].back();
      const std::int32_t v = value(samples[at + c]);
      bucket.low = std::min(bucket.low, v);
      bucket.high = std::max(bucket.high, v);
    }
    ++framesInLast_;
    ++frames_;
  }
}

// Pairs of buckets become one. Merging happens only at an even count, when the last bucket is
// full, so the new last bucket holds two old ones.
void TracePlot::mergeBuckets() {
  for (auto& column : buckets_) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < column.size(); i += 2, ++kept) {
      Bucket merged = column[i];
      if (i + 1 < column.size()) {
        merged.low = std::min(merged.low, column[i + 1].low);
        merged.high = std::max(merged.high, column[i + 1].high);
      }
      column[kept] = merged;
    }
    column.resize(kept);
  }
  framesInLast_ += framesPerBucket_;
  framesPerBucket_ *= 2;
}

void TracePlot::write(OutputFile& file, PlotFormat format, const std::string& title) const {
  const bool svg = format == PlotFormat::kSvg;
  const int height = kMarginTop + kMarginBottom +
                     kPanelHeight * static_cast<int>(std::max<std::size_t>(1, names_.size()));
  Sink sink{file, {}};
  Surface surface(svg ? cairo_svg_surface_create_for_stream(writeToSink, &sink, kWidth, height)
                      : cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height));
  Context context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13);
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, kMarginLeft, 22, title);
  const double plotWidth = kWidth - kMarginLeft - kMarginRight;
  const std::size_t buckets = buckets_.empty() ? 0 : buckets_[0].size();
  for (std::size_t c = 0; c < names_.size(); ++c) {
    const double top = kMarginTop + static_cast<double>(c) * kPanelHeight + 8;
    const double panel = kPanelHeight - 16;
    std::int32_t low = 0, high = 0;
    if (buckets > 0) {
      low = std::min_element(buckets_[c].begin(), buckets_[c].end(), [](Bucket a, Bucket b) {
              return a.low < b.low;
            })->low;
      high = std::max_element(buckets_[c].begin(), buckets_[c].end(), [](Bucket a, Bucket b) {
               return a.high < b.high;
             })->high;
    }
    const double span = std::max(1, high - low);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, kMarginLeft, top, plotWidth, panel);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, 8, top + panel / 2 + 4, names_[c]);
    cairo_set_font_size(cr, 10);
    text(cr, 8, top + 10, std::to_string(high));
    text(cr, 8, top + panel, std::to_string(low));
    cairo_set_font_size(cr, 13);
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
    // Each bucket is a vertical stroke from its minimum to its maximum, joined to the next.
    for (std::size_t b = 0; b < buckets; ++b) {
      const double x =
          kMarginLeft + plotWidth * (static_cast<double>(b) + 0.5) / static_cast<double>(buckets);
      const double yLow = top + panel * (1 - (buckets_[c][b].low - low) / span);
      const double yHigh = top + panel * (1 - (buckets_[c][b].high - low) / span);
      if (b == 0) cairo_move_to(cr, x, yLow);
      cairo_line_to(cr, x, yLow);
      cairo_line_to(cr, x, yHigh);
    }
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, kMarginLeft, height - 12, "frames 0 to " + std::to_string(frames_));
  cairo_status_t status =
      svg ? CAIRO_STATUS_SUCCESS
          : cairo_surface_write_to_png_stream(surface.get(), writeToSink, &sink);
  context.reset();
  cairo_surface_finish(surface.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  surface.reset();
  // The font caches cairo and fontconfig keep for the process: the plot is drawn once, so they
  // go with it.
  cairo_debug_reset_static_data();
  FcFini();
  if (!sink.error.empty()) throw std::runtime_error(sink.error);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot draw " + file.path() + ": " + cairo_status_to_string(status));
  file.commit();
}

}  // namespace korax::cli
