/*
 * Gathers samples into minimum and maximum buckets per column and draws them with cairo as stacked
 * panels over a common time axis. add() fills the buckets and has mergeBuckets() halve their
 * number when no more fit. write() sets up the page, lets PlotDrawing paint the buckets, axes and
 * labels, and passes the encoded bytes to the output file through writeToSink(). Errors from that
 * path are kept until cairo is done, and the file is committed last.
 */
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "tools/korax/output_file.h"
#include "tools/korax/plot_ticks.h"
#include "tools/korax/trace_plot.h"

namespace korax::cli {
namespace {

constexpr int kWidth = 1200;
constexpr int kPanelHeight = 160;
constexpr int kMarginLeft = 90;
constexpr int kMarginRight = 20;
constexpr int kMarginTop = 36;
constexpr int kMarginBottom = 48;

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

// A thrown error becomes a cairo status here, and its message waits in the sink for write() to
// throw it again.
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

// The point is the left end of the text's baseline, not its top corner.
void text(cairo_t* cr, double x, double y, const std::string& line) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, line.c_str());
}

}  // namespace

const char* plotUnavailableReason() {
  return nullptr;
}

// names_ is declared before buckets_ and so is set first; columnNames is already moved from when
// the size is taken. With the reserve, add() needs no further memory for buckets.
TracePlot::TracePlot(std::vector<std::string> columnNames, PlotAxes axes)
    : names_(std::move(columnNames)), axes_(std::move(axes)), buckets_(names_.size()) {
  for (auto& column : buckets_) column.reserve(kMaxBuckets);
}

// The bits 0xFFFF are 65535 for kUint16 and -1 for the other types, volts included.
std::int32_t TracePlot::value(std::uint16_t sample) const {
  return axes_.codes == SampleType::kUint16 ? sample : static_cast<std::int16_t>(sample);
}

void TracePlot::add(std::span<const std::uint16_t> samples) {
  const std::size_t columns = names_.size();
  // Samples at the end that make no whole frame are left out.
  for (std::size_t at = 0; at + columns <= samples.size(); at += columns) {
    // The columns grow in step, so the first one answers for all. Merging leaves the last bucket
    // full, so the second test still opens a new one: frame 1025 turns 1024 buckets of one frame
    // into 512 of two, then starts bucket 513.
    const auto full = [this] { return buckets_[0].empty() || framesInLast_ == framesPerBucket_; };
    if (full() && buckets_[0].size() == kMaxBuckets) mergeBuckets();
    if (full()) {
      // Inverted limits, so that the first sample sets both.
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
      // In place: kept never runs ahead of i, so no bucket is overwritten before it is read.
      column[kept] = merged;
    }
    column.resize(kept);
  }
  // Must come before the doubling: the last bucket gains the frames of its neighbour, which held
  // the old framesPerBucket_.
  framesInLast_ += framesPerBucket_;
  framesPerBucket_ *= 2;
}

// One drawing of a plot: the page's geometry and the axes' units.
class PlotDrawing {
 public:
  PlotDrawing(const TracePlot& plot, cairo_t* cr) : plot_(plot), cr_(cr) {}

  // Paints in layers, later ones on top: border, value grid, time grid, trace, then the name.
  // Without buckets the range stays 0 to 0.
  void panel(std::size_t column, double top) const {
    const auto& buckets = plot_.buckets_[column];
    const double scale = plot_.axes_.voltsPerCode.empty() ? 1 : plot_.axes_.voltsPerCode[column];
    double low = 0, high = 0;
    if (!buckets.empty()) {
      low = scale * std::min_element(buckets.begin(), buckets.end(), [](auto a, auto b) {
                      return a.low < b.low;
                    })->low;
      high = scale * std::max_element(buckets.begin(), buckets.end(), [](auto a, auto b) {
                       return a.high < b.high;
                     })->high;
    }
    // A constant trace has no span; 1 avoids dividing by zero and puts the trace on the panel's
    // lower edge.
    const double span = high > low ? high - low : 1;
    // Cairo's y grows downwards: for -5 to 5, the value 5 lies at top, 0 at top + 72 and -5 at top
    // + 144.
    const auto yOf = [&](double value) { return top + kPanel * (1 - (value - low) / span); };
    frame(top);
    const AxisTicks ticks = axisTicks(low, high, 5);
    for (const double value : ticks.values) {
      gridLine(kMarginLeft, yOf(value), kMarginLeft + width(), yOf(value));
      cairo_set_font_size(cr_, 10);
      const std::string label = tickLabel(value, ticks.step);
      cairo_text_extents_t extents;
      cairo_text_extents(cr_, label.c_str(), &extents);
      // Ends the label 6 units left of the panel; the 3 lower the baseline so that the digits sit
      // about level with the grid line.
      text(cr_, kMarginLeft - 6 - extents.x_advance, yOf(value) + 3, label);
    }
    timeGrid(top);
    trace(buckets, scale, yOf);
    label(plot_.names_[column] + (plot_.axes_.voltsPerCode.empty() ? " (codes)" : " (V)"), top);
  }

  // The time axis under the last panel: its ticks' labels and its name.
  void timeLabels(double bottom) const {
    const AxisTicks ticks = axisTicks(0, timeOf(static_cast<double>(plot_.frames_)), 8);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_set_font_size(cr_, 10);
    for (const double value : ticks.values) {
      const std::string label = tickLabel(value, ticks.step);
      cairo_text_extents_t extents;
      cairo_text_extents(cr_, label.c_str(), &extents);
      text(cr_, xOfTime(value) - extents.x_advance / 2, bottom + 14, label);
    }
    cairo_set_font_size(cr_, 12);
    const std::string name = plot_.axes_.frameSeconds > 0 ? "time (s)" : "frame";
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, name.c_str(), &extents);
    text(cr_, kMarginLeft + width() / 2 - extents.x_advance / 2, bottom + 30, name);
  }

  // The drawn height, 144 of a panel's 160. The other 16 part it from its neighbours: write() puts
  // 8 above, which leaves 8 below.
  static constexpr double kPanel = kPanelHeight - 16;

 private:
  double width() const { return kWidth - kMarginLeft - kMarginRight; }
  double timeOf(double frame) const {
    return plot_.axes_.frameSeconds > 0 ? frame * plot_.axes_.frameSeconds : frame;
  }
  double xOfTime(double time) const {
    // At least one frame, so that an empty plot does not divide by zero.
    const double end = timeOf(static_cast<double>(std::max<std::uint64_t>(1, plot_.frames_)));
    return kMarginLeft + width() * time / end;
  }

  // The column's name at the panel's top left, on white so that the trace does not cross it.
  void label(const std::string& name, double top) const {
    cairo_set_font_size(cr_, 12);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, name.c_str(), &extents);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    // Leaves 5 units of white on either side of the name, which starts at 6.
    cairo_rectangle(cr_, kMarginLeft + 1, top + 1, extents.x_advance + 10, 18);
    cairo_fill(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    text(cr_, kMarginLeft + 6, top + 14, name);
  }

  void frame(double top) const {
    cairo_set_source_rgb(cr_, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr_, 1);
    cairo_rectangle(cr_, kMarginLeft, top, width(), kPanel);
    cairo_stroke(cr_);
  }

  void gridLine(double x0, double y0, double x1, double y1) const {
    cairo_set_source_rgb(cr_, 0.88, 0.88, 0.88);
    cairo_set_line_width(cr_, 1);
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
    cairo_stroke(cr_);
    // Leaves dark grey set, the colour in which panel() then writes the tick's label.
    cairo_set_source_rgb(cr_, 0.3, 0.3, 0.3);
  }

  void timeGrid(double top) const {
    // The same range and count as in timeLabels(), so that each line stands over its label.
    for (const double value : axisTicks(0, timeOf(static_cast<double>(plot_.frames_)), 8).values)
      gridLine(xOfTime(value), top, xOfTime(value), top + kPanel);
  }

  // Each bucket is a vertical stroke from its minimum to its maximum at the time of its middle
  // frame, joined to the next.
  template <typename YOf>
  void trace(const std::vector<TracePlot::Bucket>& buckets, double scale, const YOf& yOf) const {
    cairo_set_source_rgb(cr_, 0.1, 0.3, 0.8);
    cairo_set_line_width(cr_, 1);
    const auto perBucket = static_cast<double>(plot_.framesPerBucket_);
    for (std::size_t b = 0; b < buckets.size(); ++b) {
      // The last bucket may be part full, and its middle would then fall beyond the axis: with 17
      // frames in buckets of 8, the third is drawn at 17, not 20.
      const double middle =
          std::min((static_cast<double>(b) + 0.5) * perBucket, static_cast<double>(plot_.frames_));
      const double x = xOfTime(timeOf(middle));
      if (b == 0) cairo_move_to(cr_, x, yOf(scale * buckets[b].low));
      cairo_line_to(cr_, x, yOf(scale * buckets[b].low));
      cairo_line_to(cr_, x, yOf(scale * buckets[b].high));
    }
    cairo_stroke(cr_);
  }

  const TracePlot& plot_;
  cairo_t* cr_;
};

void TracePlot::write(OutputFile& file, PlotFormat format, const std::string& title) const {
  const bool svg = format == PlotFormat::kSvg;
  // Keeps the height of one panel even without columns, so the time axis has its place.
  const int panels = static_cast<int>(std::max<std::size_t>(1, names_.size()));
  const int height = kMarginTop + kMarginBottom + kPanelHeight * panels;
  // Declared before the surface, which keeps its address and may still write through it while
  // being closed.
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
  const PlotDrawing drawing(*this, cr);
  for (std::size_t c = 0; c < names_.size(); ++c)
    drawing.panel(c, kMarginTop + static_cast<double>(c) * kPanelHeight + 8);
  drawing.timeLabels(kMarginTop + (panels - 1) * kPanelHeight + 8 + PlotDrawing::kPanel);
  // Only PNG is encoded here, from the finished image. An SVG surface may hold back output until
  // it is finished below, so its status is taken after that.
  cairo_status_t status =
      svg ? CAIRO_STATUS_SUCCESS
          : cairo_surface_write_to_png_stream(surface.get(), writeToSink, &sink);
  // The context holds a reference to the surface, so it goes first.
  context.reset();
  cairo_surface_finish(surface.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  // cairo's static data may be reset only once no cairo object is left.
  surface.reset();
  // The font caches cairo and fontconfig keep for the process: the plot is drawn once, so they
  // go with it.
  cairo_debug_reset_static_data();
  FcFini();
  // The sink's message comes first because it tells the cause, where cairo's status would only
  // report a write error.
  if (!sink.error.empty()) throw std::runtime_error(sink.error);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot draw " + file.path() + ": " + cairo_status_to_string(status));
  // Reached only when both drawing and writing succeeded, so a partial plot is not committed.
  file.commit();
}

}  // namespace korax::cli
