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
                     const std::vector<std::string>& columnNames)
    : file_(std::move(path), existing), type_(type), columns_(columnNames.size()) {
  if (columns_ == 0) throw std::invalid_argument("a table of no columns");
  for (std::size_t i = 0; i < columns_; ++i) text_ += (i == 0 ? "" : ",") + columnNames[i];
  text_ += '\n';
  file_.write(bytesOf(text_));
}

void CsvWriter::append(std::span<const std::uint16_t> samples) {
  if (samples.size() % columns_ != 0) throw std::logic_error("a part of a frame");
  text_.clear();
  char number[8];
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto end =
        type_ == SampleType::kInt16
            ? std::to_chars(number, number + sizeof number, static_cast<std::int16_t>(samples[i]))
            : std::to_chars(number, number + sizeof number, samples[i]);
    text_.append(number, end.ptr);
    text_ += (i + 1) % columns_ == 0 ? '\n' : ',';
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

// After a failed write of the block that starts at `blockStart`: the lines it wrote whole count,
// a part of a line is cut off.
void CsvWriter::keepWholeLines(std::uint64_t blockStart) {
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
