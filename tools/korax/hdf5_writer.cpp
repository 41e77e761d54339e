#include "tools/korax/hdf5_writer.h"

#include <fcntl.h>
#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace korax::cli {
namespace {

static_assert(sizeof(hid_t) == sizeof(std::int64_t), "HDF5 1.10 or later");

using Kind = JsonValue::Kind;
using Attribute = std::pair<std::string, JsonValue>;

// About 64K samples of whole frames, 128 KiB: a block of the acquisition loop fills about one, a
// run's file holds few enough chunks that their index stays small, deflate has enough to work on,
// a reader of a short slice decompresses little, and HDF5's default chunk cache (1 MiB) holds
// the chunk being filled whatever the columns.
constexpr std::uint64_t kChunkSamples = 65536;
// Level 4: on the virtual device's signals the file is 64 % of the NPY's size, written in about
// 65 ms per million samples (level 1: 67 %, 50 ms; level 6: 64 %, as slow as 4).
constexpr unsigned kDeflateLevel = 4;
// The space kept free beyond what the file holds and the next block will add: more than HDF5 can
// write before the next reservation (a chunk left in its cache, the index, the headers).
constexpr std::uint64_t kReserveSlack = 1 << 20;

// The innermost message of HDF5's error stack: the system's reason when it names one.
herr_t innermost(unsigned position, const H5E_error2_t* error, void* out) {
  if (position == 0) *static_cast<std::string*>(out) = error->desc;
  return 0;
}

std::string hdf5Reason() {
  std::string reason;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, innermost, &reason);
  H5Eclear2(H5E_DEFAULT);
  const std::string key = "error message = '";
  if (const std::size_t start = reason.find(key); start != std::string::npos) {
    const std::size_t end = reason.find('\'', start + key.size());
    return reason.substr(start + key.size(), end - start - key.size());
  }
  return reason.empty() ? "HDF5 error" : reason;
}

// An HDF5 identifier closed with its scope.
class Handle {
 public:
  Handle(hid_t id, herr_t (*closer)(hid_t)) : id_(id), close_(closer) {}
  ~Handle() {
    if (id_ >= 0) close_(id_);
  }
  Handle(Handle&& other) noexcept : id_(std::exchange(other.id_, -1)), close_(other.close_) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      if (id_ >= 0) close_(id_);
      id_ = std::exchange(other.id_, -1);
      close_ = other.close_;
    }
    return *this;
  }
  hid_t get() const { return id_; }
  bool valid() const { return id_ >= 0; }
  // Closes now; false when closing failed.
  bool close() { return close_(std::exchange(id_, -1)) >= 0; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// --- The attributes ----------------------------------------------------------------------------

// The one kind of an array's non-null elements, integers counting as numbers; kNull when there is
// none or they mix kinds.
Kind elementKind(const JsonValue::Array& array) {
  Kind found = Kind::kNull;
  for (const JsonValue& element : array) {
    Kind kind = element.kind();
    if (kind == Kind::kNull) continue;
    if (kind == Kind::kInteger) kind = Kind::kNumber;
    if (found != Kind::kNull && kind != found) return Kind::kNull;
    found = kind;
  }
  return found;
}

void flatten(const std::string& name, const JsonValue& value, std::vector<Attribute>& out);

// One array per member of the objects, in the order the members first appear; a member an object
// lacks is null there.
void flattenObjects(const std::string& name, const JsonValue::Array& objects,
                    std::vector<Attribute>& out) {
  std::vector<std::string> members;
  for (const JsonValue& object : objects)
    for (const auto& [key, unused] : object.asObject())
      if (std::find(members.begin(), members.end(), key) == members.end()) members.push_back(key);
  for (const std::string& member : members) {
    JsonValue column = JsonValue::array();
    for (const JsonValue& object : objects) {
      const JsonValue* found = object.find(member);
      column.push(found != nullptr ? *found : JsonValue());
    }
    flatten(name + "." + member, column, out);
  }
}

// An array of scalars of one kind, its nulls made NaN (numbers) or empty (strings).
void flattenArray(const std::string& name, const JsonValue& value, std::vector<Attribute>& out) {
  const JsonValue::Array& array = value.asArray();
  const Kind kind = elementKind(array);
  const bool nulls = std::any_of(array.begin(), array.end(),
                                 [](const JsonValue& e) { return e.kind() == Kind::kNull; });
  if (kind == Kind::kObject) return flattenObjects(name, array, out);
  if (kind == Kind::kNull || kind == Kind::kArray || (kind == Kind::kBool && nulls)) {
    if (std::all_of(array.begin(), array.end(),
                    [](const JsonValue& e) { return e.kind() == Kind::kNull; }))
      return;
    std::string text = value.text();
    text.pop_back();  // its newline
    out.emplace_back(name, std::move(text));
    return;
  }
  const bool integers = std::all_of(array.begin(), array.end(),
                                    [](const JsonValue& e) { return e.kind() == Kind::kInteger; });
  if (!nulls && (kind != Kind::kNumber || integers)) {
    out.emplace_back(name, value);
    return;
  }
  JsonValue filled = JsonValue::array();
  for (const JsonValue& element : array) {
    if (kind == Kind::kString)
      filled.push(element.kind() == Kind::kNull ? JsonValue("") : element);
    else
      filled.push(element.kind() == Kind::kNull ? std::numeric_limits<double>::quiet_NaN()
                                                : element.asNumber());
  }
  out.emplace_back(name, std::move(filled));
}

void flatten(const std::string& name, const JsonValue& value, std::vector<Attribute>& out) {
  const std::string prefix = name.empty() ? "" : name + ".";
  switch (value.kind()) {
    case Kind::kNull:
      return;
    case Kind::kObject:
      for (const auto& [key, member] : value.asObject()) flatten(prefix + key, member, out);
      return;
    case Kind::kArray:
      if (!value.asArray().empty()) flattenArray(name, value, out);
      return;
    default:
      out.emplace_back(name, value);
  }
}

}  // namespace

std::vector<Attribute> hdf5Attributes(const JsonValue& fields) {
  std::vector<Attribute> out;
  flatten("", fields, out);
  return out;
}

const char* hdf5UnavailableReason() {
  return nullptr;
}

namespace {

// --- The attributes' types ---------------------------------------------------------------------

// h5py's booleans: an 8-bit enumeration of FALSE and TRUE, which it reads as numpy.bool_.
Handle booleanType() {
  Handle type(H5Tenum_create(H5T_NATIVE_INT8), H5Tclose);
  const std::int8_t no = 0, yes = 1;
  H5Tenum_insert(type.get(), "FALSE", &no);
  H5Tenum_insert(type.get(), "TRUE", &yes);
  return type;
}

// Strings of any length in UTF-8, which h5py reads as str.
Handle stringType() {
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(type.get(), H5T_VARIABLE);
  H5Tset_cset(type.get(), H5T_CSET_UTF8);
  return type;
}

// --- The file ----------------------------------------------------------------------------------

class Hdf5Writer final : public SampleFile {
 public:
  Hdf5Writer(std::string path, Existing existing, SampleType type, std::uint32_t columns);
  ~Hdf5Writer() override;
  void append(std::span<const std::uint16_t> samples) override;
  void setUnits(const SampleUnits& units) override { units_ = units; }
  void checkpoint() override;
  void describe(const JsonValue& fields) override;
  void finish() override;
  std::uint64_t frames() const override { return frames_; }

 private:
  [[noreturn]] void failed(const std::string& action, const std::string& reason = hdf5Reason());
  void createDataset();
  void writeAttribute(const std::string& name, const JsonValue& value);
  void flushToDisk();
  void reserve(std::uint64_t bytes);
  int descriptor();
  bool closeAll();

  std::string path_;  // as the user named it
  PartialFile partial_;
  SampleType type_;
  SampleUnits units_;
  std::vector<float> volts_;  // one block in volts, for float32
  std::uint32_t columns_;
  std::uint64_t frames_ = 0;
  std::uint64_t flushedFrames_ = 0;
  std::uint64_t reservedEnd_ = 0;  // the file's space is allocated up to here
  bool reserving_ = true;          // false on a file system that allocates none ahead
  bool broken_ = false;            // a write failed: the file keeps its last flush
  Handle file_{-1, H5Fclose};
  Handle dataset_{-1, H5Dclose};
  Handle memorySpace_{-1, H5Sclose};
};

// HDF5 opens its file by name: a target that is not a regular file (a device, a pipe) cannot be
// one.
void refuseIrregular(const std::string& path) {
  std::error_code ignored;
  const auto status = std::filesystem::status(path, ignored);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw std::runtime_error("cannot create " + path + ": not a regular file (HDF5 needs one)");
}

std::string canonicalTarget(const std::string& path) {
  refuseIrregular(path);
  // A target that is a link stays one: the file it points to is the one replaced.
  std::error_code ignored;
  if (!std::filesystem::is_symlink(path, ignored)) return path;
  const std::filesystem::path target = std::filesystem::canonical(path, ignored);
  return target.empty() ? path : target.string();
}

hid_t fileTypeOf(SampleType type) {
  switch (type) {
    case SampleType::kInt16:
      return H5T_STD_I16LE;
    case SampleType::kUint16:
      return H5T_STD_U16LE;
    case SampleType::kFloat32Volts:
      break;
  }
  return H5T_IEEE_F32LE;
}

Hdf5Writer::Hdf5Writer(std::string path, Existing existing, SampleType type, std::uint32_t columns)
    : path_(std::move(path)),
      partial_(canonicalTarget(path_), existing),
      type_(type),
      columns_(columns) {
  if (columns_ == 0) throw std::invalid_argument("an array of no columns");
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // the errors are reported as exceptions
  // HDF5 1.8's format: attributes of any size, and a file left by a crash opens without h5clear.
  const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  H5Pset_libver_bounds(access.get(), H5F_LIBVER_V18, H5F_LIBVER_V18);
  file_ = {
      H5Fcreate(partial_.path().c_str(), existing == Existing::kKeep ? H5F_ACC_EXCL : H5F_ACC_TRUNC,
                H5P_DEFAULT, access.get()),
      H5Fclose};
  if (!file_.valid())
    throw std::runtime_error("cannot create " + partial_.path() + ": " + hdf5Reason());
  try {
    createDataset();
  } catch (...) {
    closeAll();  // before the partial file goes
    throw;
  }
}

void Hdf5Writer::createDataset() {
  const hsize_t chunk[2] = {std::max<hsize_t>(1, kChunkSamples / columns_), columns_};
  const hsize_t dims[2] = {0, columns_};
  const hsize_t maxDims[2] = {H5S_UNLIMITED, columns_};
  const Handle space(H5Screate_simple(2, dims, maxDims), H5Sclose);
  const Handle creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  if (!space.valid() || !creation.valid() || H5Pset_chunk(creation.get(), 2, chunk) < 0 ||
      H5Pset_shuffle(creation.get()) < 0 || H5Pset_deflate(creation.get(), kDeflateLevel) < 0)
    failed("create the dataset of");
  dataset_ = {H5Dcreate2(file_.get(), "samples", fileTypeOf(type_), space.get(), H5P_DEFAULT,
                         creation.get(), H5P_DEFAULT),
              H5Dclose};
  // The memory's shape follows each block; the space itself is made once.
  memorySpace_ = {H5Screate_simple(2, chunk, maxDims), H5Sclose};
  if (!dataset_.valid() || !memorySpace_.valid()) failed("create the dataset of");
}

// A run that wrote frames keeps them, as a crash would; one that wrote none leaves nothing (the
// partial file's own rule, once HDF5 has closed it).
Hdf5Writer::~Hdf5Writer() {
  closeAll();
}

bool Hdf5Writer::closeAll() {
  bool closed = true;
  if (memorySpace_.valid()) closed &= memorySpace_.close();
  if (dataset_.valid()) closed &= dataset_.close();
  if (file_.valid()) closed &= file_.close();
  return closed;
}

// Before the first frame a failure is an error like any other; after it, a failed write, after
// which the file is completed with the frames it holds.
void Hdf5Writer::failed(const std::string& action, const std::string& reason) {
  if (frames_ == 0)
    throw std::runtime_error("cannot " + action + " " + partial_.path() + ": " + reason);
  broken_ = true;
  throw WriteFailure(partial_.path(), reason);
}

void Hdf5Writer::append(std::span<const std::uint16_t> samples) {
  if (samples.size() % columns_ != 0) throw std::logic_error("a part of a frame");
  if (broken_) throw std::logic_error("a write after a failed one");
  const hsize_t count[2] = {samples.size() / columns_, columns_};
  if (count[0] == 0) return;
  const hsize_t dims[2] = {frames_ + count[0], columns_};
  const hsize_t start[2] = {frames_, 0};
  const void* data = samples.data();
  if (type_ == SampleType::kFloat32Volts) {
    units_.toVolts(samples, volts_);
    data = volts_.data();
  }
  reserve(count[0] * count[1] * H5Tget_size(fileTypeOf(type_)));
  if (H5Dset_extent(dataset_.get(), dims) < 0) failed("write");
  const Handle fileSpace(H5Dget_space(dataset_.get()), H5Sclose);
  // The int16 codes are written from their bits as they lie in memory.
  const hid_t memoryType = type_ == SampleType::kInt16    ? H5T_NATIVE_INT16
                           : type_ == SampleType::kUint16 ? H5T_NATIVE_UINT16
                                                          : H5T_NATIVE_FLOAT;
  if (!fileSpace.valid() ||
      H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0 ||
      H5Sset_extent_simple(memorySpace_.get(), 2, count, nullptr) < 0 ||
      H5Dwrite(dataset_.get(), memoryType, memorySpace_.get(), fileSpace.get(), H5P_DEFAULT, data) <
          0) {
    // The extent goes back to the frames written, so that a flush on closing promises no more.
    const std::string reason = hdf5Reason();
    const hsize_t written[2] = {frames_, columns_};
    H5Dset_extent(dataset_.get(), written);
    failed("write", reason);
  }
  frames_ += count[0];
  partial_.recorded();
}

int Hdf5Writer::descriptor() {
  void* handle = nullptr;
  if (H5Fget_vfd_handle(file_.get(), H5P_DEFAULT, &handle) < 0) failed("write");
  return *static_cast<int*>(handle);
}

// HDF5 writes its caches to the file; the system's to the disk.
void Hdf5Writer::flushToDisk() {
  if (H5Fflush(file_.get(), H5F_SCOPE_LOCAL) < 0) failed("write");
  if (fsync(descriptor()) != 0) failed("write", std::strerror(errno));
  flushedFrames_ = frames_;
  reservedEnd_ = 0;  // HDF5's flush cuts the file back to what it holds
}

// HDF5 rewrites its headers in place as the file grows: a write that fails halfway (a full disk)
// can leave a file that no reader opens, its header promising bytes that are not there. So the
// space for `bytes` more is allocated before HDF5 is given them; when it cannot be, the file is
// flushed as it is, in space allocated earlier, and the run ends there with every frame kept.
void Hdf5Writer::reserve(std::uint64_t bytes) {
  haddr_t end = 0;
  if (!reserving_ || H5Fget_eoa(file_.get(), &end) < 0) return;
  const std::uint64_t needed = end + bytes + kReserveSlack;
  if (needed <= reservedEnd_) return;
  const int fd = descriptor();
  const auto length = static_cast<off_t>(needed + kReserveSlack);
  if (fallocate(fd, 0, 0, length) == 0) {
    reservedEnd_ = needed + kReserveSlack;
    return;
  }
  const int error = errno;
  if (error == EOPNOTSUPP || error == ENOSYS) {
    reserving_ = false;
    return;
  }
  flushToDisk();
  failed("write", std::strerror(error));
}

void Hdf5Writer::checkpoint() {
  if (!broken_) flushToDisk();
}

void Hdf5Writer::describe(const JsonValue& fields) {
  for (const auto& [name, value] : hdf5Attributes(fields)) writeAttribute(name, value);
  writeAttribute("sidecar_json", fields.text());
}

// After a failed write the file was flushed in the space reserved before: it is closed as it is
// (its extent is the frames written) and put in place like a whole one.
void Hdf5Writer::finish() {
  if (!broken_) {
    flushToDisk();
    haddr_t end = 0;
    if (H5Fget_eoa(file_.get(), &end) >= 0 && ftruncate(descriptor(), static_cast<off_t>(end)) != 0)
      failed("write", std::strerror(errno));
  }
  if (!closeAll())
    throw std::runtime_error("cannot write " + partial_.path() + ": " + hdf5Reason());
  partial_.place();
}

// One attribute: its type and values from the scalar, or the array of one kind.
void Hdf5Writer::writeAttribute(const std::string& name, const JsonValue& value) {
  const bool array = value.kind() == Kind::kArray;
  const JsonValue::Array single{value};
  const JsonValue::Array& elements = array ? value.asArray() : single;
  const Kind kind = elements.front().kind();
  const hsize_t size = elements.size();
  const Handle space(array ? H5Screate_simple(1, &size, nullptr) : H5Screate(H5S_SCALAR), H5Sclose);
  std::vector<std::int64_t> integers;
  std::vector<double> numbers;
  std::vector<std::int8_t> booleans;
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
  Handle type(-1, H5Tclose);
  const void* data = nullptr;
  hid_t fileType = -1, memoryType = -1;
  const bool allIntegers = std::all_of(elements.begin(), elements.end(), [](const JsonValue& e) {
    return e.kind() == Kind::kInteger;
  });
  if (kind == Kind::kString) {
    for (const JsonValue& e : elements) texts.push_back(utf8Text(e.asString()));
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    type = stringType();
    fileType = memoryType = type.get();
    data = pointers.data();
  } else if (kind == Kind::kBool) {
    for (const JsonValue& e : elements) booleans.push_back(e.asBool() ? 1 : 0);
    type = booleanType();
    fileType = memoryType = type.get();
    data = booleans.data();
  } else if (allIntegers) {
    for (const JsonValue& e : elements) integers.push_back(e.asInteger());
    fileType = H5T_STD_I64LE;
    memoryType = H5T_NATIVE_INT64;
    data = integers.data();
  } else {
    for (const JsonValue& e : elements) numbers.push_back(e.asNumber());
    fileType = H5T_IEEE_F64LE;
    memoryType = H5T_NATIVE_DOUBLE;
    data = numbers.data();
  }
  const Handle attribute(
      H5Acreate2(dataset_.get(), name.c_str(), fileType, space.get(), H5P_DEFAULT, H5P_DEFAULT),
      H5Aclose);
  if (!space.valid() || fileType < 0 || !attribute.valid() ||
      H5Awrite(attribute.get(), memoryType, data) < 0)
    failed("write the attribute " + name + " to");
}

}  // namespace

std::unique_ptr<SampleFile> createHdf5Writer(const std::string& path, Existing existing,
                                             SampleType type, std::uint32_t columns) {
  return std::make_unique<Hdf5Writer>(path, existing, type, columns);
}

}  // namespace korax::cli
