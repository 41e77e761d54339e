/*
 * Formats each block of raw 16-bit samples into one reused text buffer and writes that buffer in a
 * single call. The frame count moves on only once lines are in the file, so it also numbers the
 * first frame of the next block. A failed write is caught just long enough to cut the file back to
 * its last whole line, then passed on to the caller. Units must be set before the first block when
 * the samples are volts or a time column is wanted.
 */
#include "tools/korax/csv_writer.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace korax::cli {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

CsvWriter::CsvWriter(std::string path, Existing existing, SampleType type,
                     const std::vector<std::string>& columnNames, bool timeColumn)
    : file_(std::move(path), existing),
      type_(type),
      columns_(columnNames.size()),
      timeColumn_(timeColumn) {
  if (columns_ == 0) throw std::invalid_argument("a table of no columns");
  if (timeColumn_) text_ += "time_s,";
  for (std::size_t i = 0; i < columns_; ++i) text_ += (i == 0 ? "" : ",") + columnNames[i];
  text_ += '\n';
  file_.write(bytesOf(text_));
}

void CsvWriter::append(std::span<const std::uint16_t> samples) {
  // Checked before any text is built: with 3 columns, 6 samples make 2 lines, while 7 throw and
  // leave the file as it was.
  if (samples.size() % columns_ != 0) throw std::logic_error("a part of a frame");
  text_.clear();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t column = i % columns_;
    // frames_ still counts only the earlier blocks here: after 100 frames of 3 columns, i = 6
    // starts frame 102.
    if (column == 0 && timeColumn_) appendTime(frames_ + i / columns_);
    appendNumber(samples[i], column);
    text_ += column + 1 == columns_ ? '\n' : ',';
  }
  if (!samples.empty()) file_.recorded();
  const std::uint64_t start = file_.size();
  try {
    file_.write(bytesOf(text_));
  } catch (const WriteFailure&) {
    keepWholeLines(start);
    throw;
  }
  frames_ += samples.size() / columns_;
}

void CsvWriter::appendNumber(std::uint16_t sample, std::size_t column) {
  char number[32];
  std::to_chars_result end{};
  switch (type_) {
    case SampleType::kInt16:
      // The cast decides the sign: 0xFFFF is written as -1 here and as 65535 for kUint16.
      end = std::to_chars(number, number + sizeof number, static_cast<std::int16_t>(sample));
      break;
    case SampleType::kUint16:
      end = std::to_chars(number, number + sizeof number, sample);
      break;
    case SampleType::kFloat32Volts:
      // at() throws when no volts per code were set. The product is narrowed to float first, so
      // to_chars gives the shortest text that reads back as the same float32.
      end = std::to_chars(
          number, number + sizeof number,
          static_cast<float>(static_cast<std::int16_t>(sample) * units_.voltsPerCode.at(column)));
      break;
  }
  text_.append(number, end.ptr);
}

// The frame's time, to 12 significant digits: the product of the frame number and its period
// carries rounding noise beyond them.
void CsvWriter::appendTime(std::uint64_t frame) {
  char number[32];
  const auto end = std::to_chars(number, number + sizeof number,
                                 static_cast<double>(frame) * units_.frameSeconds,
                                 std::chars_format::general, 12);
  text_.append(number, end.ptr);
  text_ += ',';
}

void CsvWriter::setUnits(const SampleUnits& units) {
  if (!units.voltsPerCode.empty() && units.voltsPerCode.size() != columns_)
    throw std::invalid_argument("volts per code for another number of columns");
  units_ = units;
}

// After a failed write of the block that starts at `blockStart`: the lines it wrote whole count,
// a part of a line is cut off.
void CsvWriter::keepWholeLines(std::uint64_t blockStart) {
  // text_ still holds the failed block, so its leading characters are what reached the file. If
  // "1,2\n3,4\n5" got there, kept is 8: two frames count and the "5" is cut off.
  const std::string_view written(text_.data(), file_.size() - blockStart);
  const std::size_t lastEnd = written.rfind('\n');
  const std::size_t kept = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
  frames_ += static_cast<std::uint64_t>(std::count(written.begin(), written.begin() + kept, '\n'));
  file_.truncate(blockStart + kept);
}

void CsvWriter::checkpoint() {
  file_.sync();
}

void CsvWriter::finish() {
  file_.commit();
}

}  // namespace korax::cli
