#include "hdf5/HDF5InputFile.h"

#include "hdf5/HDF5Compat.h"
#include "hdf5/HDF5Lock.h"
#include "hdf5/RecordingLock.h"
#include "hdf5/SizeArithmetic.h"

#include <hdf5.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <utility>

namespace {

// Closes an HDF5 identifier when it goes out of scope (under the lock, as
// every HDF5 call of the program).
class H5Id {
public:
    H5Id() = default;
    H5Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~H5Id() { reset(); }
    H5Id(const H5Id&) = delete;
    H5Id& operator=(const H5Id&) = delete;
    H5Id(H5Id&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = H5I_INVALID_HID; }
    H5Id& operator=(H5Id&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = other.id_;
            close_ = other.close_;
            other.id_ = H5I_INVALID_HID;
        }
        return *this;
    }

    bool valid() const { return id_ >= 0; }
    hid_t get() const { return id_; }
    void reset() {
        if (id_ >= 0 && close_) {
            HDF5Lock lock;
            close_(id_);
        }
        id_ = H5I_INVALID_HID;
    }

private:
    hid_t id_ = H5I_INVALID_HID;
    herr_t (*close_)(hid_t) = nullptr;
};

// Where the listing found a member; none for members looked up by name and
// for links that are not hard links.
using Place = std::optional<H5O_token_t>;

// A member is opened by its place when the listing gave one. A look-up by
// name reads the root's name heap, which grows with the recording (some
// 44 MiB at a million frames) beyond what the metadata cache keeps: every
// look-up would then read the whole heap again, and a walk over all
// members would take time growing with the square of their number.
H5Id open_dataset(hid_t file, const std::string& name, const Place& place) {
    if (!place) return H5Id(H5Dopen2(file, name.c_str(), H5P_DEFAULT), H5Dclose);
    H5Id object(H5Oopen_by_token(file, *place), H5Oclose);
    if (!object.valid() || H5Iget_type(object.get()) != H5I_DATASET) return H5Id();
    return object;
}

struct DatasetEntry {
    std::string name;
    uint64_t length = 0; // records
    bool present = false;
    bool readable = false; // opened and its length read
    Place place;
};

struct ImageDatasetInfo {
    std::string name;
    int pixel_format = 2;
    uint32_t width = 0;
    uint32_t height = 0;
    Place place;
};

bool by_name(const ImageDatasetInfo& a, const ImageDatasetInfo& b) { return a.name < b.name; }

// HDF5 counts an object header in its metadata cache at its size in the
// file, a few hundred bytes, but holds it decoded in some kilobytes. Left to
// grow with the misses of a walk over every member, the cache held 400 MB at
// 100,000 members. A small fixed cache keeps what is used again while the
// members are described and read: the record datasets' headers; an entry
// larger than it is let in for its use.
constexpr size_t reading_metadata_cache = size_t(2) << 20;
// While names are read from an indexed group, or looked up by name, HDF5's
// largest. An indexed group lists its links in the order of their names'
// hashes, which visits the blocks of its name heap at random: a small cache
// would read a block again for every link. Look-ups keep an old group's
// name heap, up to some 3.8 million frames. An old group's listing reads
// its heap once and its symbol nodes in turn: the small cache serves it,
// and the decoded nodes a large one would keep cost 200 MB at a million
// frames. The cache shrinks again before the members are described.
constexpr size_t names_metadata_cache = size_t(128) << 20;

// Members listed, looked up or described between two chances for a
// waiting recording to have HDF5 (HDF5Lock::let_waiting_in): some
// milliseconds, so that a recording in the same program waits no longer
// for its flush while a file of millions of members opens.
constexpr uint64_t listing_slice = 2048;

bool indexed_group(hid_t group) {
    H5G_info_t info{};
    return H5Gget_info(group, &info) >= 0 && info.storage_type == H5G_STORAGE_TYPE_DENSE;
}

void fixed_metadata_cache(H5AC_cache_config_t& config, size_t size) {
    config.set_initial_size = true;
    config.initial_size = size;
    config.min_size = std::min(size, config.min_size);
    config.max_size = size;
    config.incr_mode = H5C_incr__off;
    config.flash_incr_mode = H5C_flash_incr__add_space;
    config.decr_mode = H5C_decr__off;
}

H5Id reading_access() {
    H5Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (!access.valid()) return access;
    H5AC_cache_config_t config{};
    config.version = H5AC__CURR_CACHE_CONFIG_VERSION;
    if (H5Pget_mdc_config(access.get(), &config) >= 0) {
        fixed_metadata_cache(config, reading_metadata_cache);
        H5Pset_mdc_config(access.get(), &config);
    }
    return access;
}

void set_metadata_cache(hid_t file, size_t size) {
    H5AC_cache_config_t config{};
    config.version = H5AC__CURR_CACHE_CONFIG_VERSION;
    if (H5Fget_mdc_config(file, &config) < 0) return;
    fixed_metadata_cache(config, size);
    H5Fset_mdc_config(file, &config);
}

template <class T>
struct RecordCache {
    explicit RecordCache(int dataset) : id(dataset) {}
    int id;
    uint64_t first = 0;
    std::vector<T> records;
};

constexpr uint64_t cache_window = 64;
constexpr uint64_t max_comment_bytes = 0x100000;
constexpr uint32_t max_frames = 2147483647;
const char* const image_prefix = "rawimg_";
// The most the reader reads at once, an image or a chunk of a dataset: far
// above any sensor frame (a few MB at 16 bits), far below what a damaged
// file can declare.
constexpr uint64_t largest_read_bytes = uint64_t(1) << 28;

// The memory type each record dataset is read with. The file's type must be
// the same, member for member: HDF5 would otherwise convert by what the file
// declares, and a damaged declaration (a member beyond its record, say)
// makes that conversion read outside its buffers.
hid_t record_type(int id) {
    switch (id) {
    case HDF5InputFile::blobs: return HDF5Types::blob().getId();
    case HDF5InputFile::frame_info: return HDF5Types::frame_info().getId();
    case HDF5InputFile::map_meas_to_blob_index: return H5T_NATIVE_UINT64;
    case HDF5InputFile::map_meas_to_frame_index: return H5T_NATIVE_UINT32;
    case HDF5InputFile::meas_roi: return HDF5Types::roi().getId();
    default: return H5I_INVALID_HID;
    }
}

// Member count, names, offsets and member types (class, size, sign, byte
// order) all equal, so that reading converts nothing.
bool same_record_type(hid_t stored, hid_t expected) {
    if (H5Tget_class(stored) != H5Tget_class(expected) || H5Tget_size(stored) != H5Tget_size(expected)) return false;
    if (H5Tget_class(expected) != H5T_COMPOUND) return H5Tequal(stored, expected) > 0;
    const int members = H5Tget_nmembers(expected);
    if (members < 0 || H5Tget_nmembers(stored) != members) return false;
    for (unsigned i = 0; i < unsigned(members); ++i) {
        char* name = H5Tget_member_name(stored, i);
        if (!name) return false;
        const int expected_index = H5Tget_member_index(expected, name);
        H5free_memory(name);
        if (expected_index < 0) return false;
        const unsigned e = unsigned(expected_index);
        if (H5Tget_member_offset(stored, i) != H5Tget_member_offset(expected, e)) return false;
        const H5Id stored_member(H5Tget_member_type(stored, i), H5Tclose);
        const H5Id expected_member(H5Tget_member_type(expected, e), H5Tclose);
        if (!stored_member.valid() || !expected_member.valid() ||
            H5Tequal(stored_member.get(), expected_member.get()) <= 0)
            return false;
    }
    return true;
}

// At most the bytes a dataset's stored data gives when read: what it takes
// in this file (never more than the file), or for chunks that a filter has
// packed, their unpacked size. Data kept outside the file (external files,
// virtual datasets) counts as none, and so do chunks larger than one read:
// HDF5 takes memory for a whole chunk.
uint64_t readable_bytes(hid_t file, hid_t dataset) {
    const H5Id creation(H5Dget_create_plist(dataset), H5Pclose);
    if (!creation.valid() || H5Pget_external_count(creation.get()) != 0) return 0;
    const H5D_layout_t layout = H5Pget_layout(creation.get());
    if (layout != H5D_CONTIGUOUS && layout != H5D_CHUNKED && layout != H5D_COMPACT) return 0;
    const H5Id type(H5Dget_type(dataset), H5Tclose);
    if (!type.valid()) return 0;
    uint64_t chunk_bytes = 0;
    if (layout == H5D_CHUNKED) {
        hsize_t chunk[H5S_MAX_RANK] = {};
        const int rank = H5Pget_chunk(creation.get(), H5S_MAX_RANK, chunk);
        if (rank <= 0) return 0;
        chunk_bytes = H5Tget_size(type.get());
        for (int i = 0; i < rank; ++i) chunk_bytes = saturating_product(chunk_bytes, chunk[i]);
        if (chunk_bytes == 0 || chunk_bytes > largest_read_bytes) return 0;
    }
    if (layout == H5D_CHUNKED && H5Pget_nfilters(creation.get()) != 0) {
        const H5Id space(H5Dget_space(dataset), H5Sclose);
        hsize_t chunks = 0;
        if (!space.valid() || H5Dget_num_chunks(dataset, space.get(), &chunks) < 0) return 0;
        return saturating_product(chunks, chunk_bytes);
    }
    hsize_t file_bytes = 0;
    if (H5Fget_filesize(file, &file_bytes) < 0) return 0;
    return std::min<uint64_t>(H5Dget_storage_size(dataset), file_bytes);
}

// The frame whose raw image carries this name, when it is the name the
// recorder gives that frame: the prefix and the frame number in at least
// nine digits, so that "rawimg_1" or "rawimg_0000000001" name no frame.
std::optional<uint32_t> frame_of_image_name(const std::string& name) {
    const size_t prefix = std::char_traits<char>::length(image_prefix);
    if (name.size() <= prefix || name.compare(0, prefix, image_prefix) != 0) return std::nullopt;
    uint32_t frame = 0;
    const char* digits = name.data() + prefix;
    const char* end = name.data() + name.size();
    const auto parsed = std::from_chars(digits, end, frame);
    if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    char canonical[32];
    std::snprintf(canonical, sizeof canonical, "%s%09u", image_prefix, unsigned(frame));
    if (name != canonical) return std::nullopt;
    return frame;
}

// -1 for every element type the viewer cannot show.
int pixel_format_of_dataset(hid_t type) {
    const H5T_class_t type_class = H5Tget_class(type);
    const size_t size = H5Tget_size(type);
    if (H5Tget_order(type) != H5T_ORDER_LE) return -1;
    if (type_class == H5T_INTEGER) {
        if (H5Tget_sign(type) != H5T_SGN_NONE) return -1;
        switch (size) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        default: return -1;
        }
    }
    if (type_class == H5T_FLOAT) {
        if (size == 4) return 4;
        if (size == 8) return 5;
    }
    return -1;
}

hid_t memory_type_of_pixel_format(int pixel_format) {
    switch (pixel_format) {
    case 0: return H5T_NATIVE_UINT8;
    case 1: return H5T_NATIVE_UINT16;
    case 3: return H5T_NATIVE_UINT64;
    case 4: return H5T_NATIVE_FLOAT;
    case 5: return H5T_NATIVE_DOUBLE;
    default: return H5T_NATIVE_UINT32;
    }
}

uint32_t capped_frames(uint32_t n) { return std::min(n, max_frames); }

// The name the recorder gives the raw image of frame f.
std::string h5_raw_image_name(uint32_t f) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%09u", image_prefix, unsigned(f));
    return name;
}

} // namespace

enum class ImageCheck { shown, invalid, unreadable };

struct HDF5InputFile::Impl {
    // Taken before HDF5 opens the file and let go after it has closed it:
    // no recording replaces a file the viewer shows, whatever HDF5's own
    // locking does (HDF5_USE_FILE_LOCKING=FALSE switches that off).
    RecordingLock lock;
    H5Id file;
    uint32_t frame_count = 0;
    uint32_t measurement_count = 0;
    std::string user_comment;
    bool open = false;
    std::map<int, DatasetEntry> datasets;
    std::vector<ImageDatasetInfo> images;
    // (frame, position in images) for every image named after its frame,
    // ascending by frame.
    std::vector<std::pair<uint32_t, uint64_t>> frame_images;
    std::map<std::string, int> names;
    // Known unreadable before opening; found unreadable while opening.
    RecordingGaps gaps;
    std::vector<std::string> unreadable;
    std::set<std::string> unreadable_set;
    // Images looked up by name behind a cut listing; they join `images`
    // once the look-ups are done.
    std::vector<ImageDatasetInfo> looked_up;
    bool attributes_readable = true;
    RecordCache<FrameInfo> frame_cache{frame_info};
    RecordCache<uint32_t> meas_frame_cache{map_meas_to_frame_index};
    RecordCache<MeasROI> roi_cache{meas_roi};
    // Members the listing's current slice may still take.
    uint64_t slice_left = 0;

    const DatasetEntry* entry(int id) const {
        const auto it = datasets.find(id);
        return it == datasets.end() ? nullptr : &it->second;
    }
    uint64_t length(int id) const {
        const DatasetEntry* e = entry(id);
        return e ? e->length : 0;
    }

    void resolve1DName(const std::string& name, const Place& place) {
        const auto it = names.find(name);
        if (it == names.end()) {
            std::cout << "resolve1DName : " << name << " unknown!\n" << std::flush;
            return;
        }
        datasets[it->second] = DatasetEntry{name, 0, true, false, place};
    }

    void note_unreadable(const std::string& name) {
        if (unreadable_set.insert(name).second) unreadable.push_back(name);
    }

    static bool is_image_name(const std::string& name) {
        return name.compare(0, std::char_traits<char>::length(image_prefix), image_prefix) == 0;
    }

    void add_member(const std::string& name, const Place& place, std::vector<ImageDatasetInfo>& to) {
        if (gaps.unreadable(name))
            note_unreadable(name);
        else if (is_image_name(name))
            to.push_back(ImageDatasetInfo{name, 2, 0, 0, place});
        else
            resolve1DName(name, place);
    }

    // The listing's images are in name order (see open) when this is asked.
    bool listed(const std::string& name) const {
        if (unreadable_set.count(name) != 0) return true;
        if (!is_image_name(name)) {
            const auto id = names.find(name);
            return id != names.end() && datasets.count(id->second) != 0;
        }
        ImageDatasetInfo key;
        key.name = name;
        return std::binary_search(images.begin(), images.end(), key, by_name);
    }

    // A member the listing did not reach, looked up by name: a lookup
    // descends only to the index node that would hold it, so members held
    // by the nodes that can be read are found. A name whose node cannot be
    // read counts as an unreadable member.
    void look_up(const std::string& name) {
        if (listed(name)) return;
        if (gaps.unreadable(name)) {
            note_unreadable(name);
            return;
        }
        HDF5Lock lock;
        const htri_t exists = H5Lexists(file.get(), name.c_str(), H5P_DEFAULT);
        if (exists < 0)
            note_unreadable(name);
        else if (exists > 0)
            add_member(name, place_of(name), looked_up);
    }

    Place place_of(const std::string& name) const {
        H5L_info2_t info{};
        if (H5Lget_info2(file.get(), name.c_str(), &info, H5P_DEFAULT) < 0 || info.type != H5L_TYPE_HARD)
            return std::nullopt;
        return link_place(info);
    }

    static herr_t visit_link(hid_t, const char* name, const H5L_info2_t* info, void* data) {
        try {
            auto* d = static_cast<Impl*>(data);
            const Place place = info && info->type == H5L_TYPE_HARD ? Place(link_place(*info)) : std::nullopt;
            d->add_member(name, place, d->images);
            // Positive: the listing stops here and goes on from the next
            // member with the next slice.
            return --d->slice_left == 0 ? 1 : 0;
        } catch (...) {
            return -1; // ends the iteration; no exception may cross HDF5
        }
    }

    // Member `index` of an indexed group, in the order the index keeps.
    // Found through the index's counts in a few node reads, so that the
    // listing can go on from any member: HDF5's own listing would pass
    // every member before it again, a time growing with the square of the
    // members over a listing taken in slices. False when it cannot be read.
    bool list_by_index(hsize_t index) {
        char short_name[32];
        std::string name;
        const ssize_t length = H5Lget_name_by_idx(file.get(), ".", H5_INDEX_NAME, H5_ITER_NATIVE, index, short_name,
                                                  sizeof short_name, H5P_DEFAULT);
        if (length < 0) return false;
        if (size_t(length) < sizeof short_name) {
            name.assign(short_name, size_t(length));
        } else {
            name.assign(size_t(length) + 1, '\0');
            if (H5Lget_name_by_idx(file.get(), ".", H5_INDEX_NAME, H5_ITER_NATIVE, index, &name[0], name.size(),
                                   H5P_DEFAULT) != length)
                return false;
            name.resize(size_t(length));
        }
        H5L_info2_t info{};
        if (H5Lget_info_by_idx2(file.get(), ".", H5_INDEX_NAME, H5_ITER_NATIVE, index, &info, H5P_DEFAULT) < 0)
            return false;
        add_member(name, info.type == H5L_TYPE_HARD ? Place(link_place(info)) : std::nullopt, images);
        return true;
    }

    // The root's members, a slice at a time under the lock. An indexed
    // group (what the recorder writes) is read member by member from the
    // index; an old group through HDF5's listing, which goes on from a
    // slice's end by passing the members before it (a symbol node read for
    // a few dozen). `cut` when a part of the index cannot be read. False
    // when cancelled.
    bool list_members(const OpenProgress& progress, const std::atomic<bool>* cancel, bool& cut) {
        H5G_info_t info{};
        {
            HDF5Lock lock;
            if (H5Gget_info(file.get(), &info) < 0) {
                cut = true;
                return true;
            }
        }
        const bool indexed = info.storage_type == H5G_STORAGE_TYPE_DENSE;
        const uint64_t links = info.nlinks;
        hsize_t index = 0;
        bool ended = false;
        while (!ended && !cut && index < links) {
            {
                HDF5Lock lock;
                const hsize_t end = std::min<hsize_t>(links, index + listing_slice);
                if (indexed) {
                    for (; index < end && !cut; ++index) cut = !list_by_index(index);
                } else {
                    slice_left = end - index;
                    // In the order the index keeps: any other order makes
                    // HDF5 gather and sort every link of the group first.
                    const herr_t listed =
                        H5Literate2(file.get(), H5_INDEX_NAME, H5_ITER_NATIVE, &index, &Impl::visit_link, this);
                    cut = listed < 0;
                    ended = listed == 0;
                }
            }
            if (progress) progress(OpenStep::listing, std::min<uint64_t>(index, links), links);
            if (cancel && cancel->load()) return false;
            HDF5Lock::let_waiting_in();
        }
        return true;
    }

    // Fills width, height and format; false for a dataset the viewer cannot
    // show. A side beyond 32 bits cannot be described and is refused too.
    // An image whose object or description cannot be read is unreadable;
    // one that reads but is not an image the viewer shows is invalid.
    ImageCheck check_image(ImageDatasetInfo& image) const {
        HDF5Lock lock;
        const H5Id dataset = open_dataset(file.get(), image.name, image.place);
        if (!dataset.valid()) return ImageCheck::unreadable;
        const H5Id space(H5Dget_space(dataset.get()), H5Sclose);
        if (!space.valid()) return ImageCheck::unreadable;
        if (H5Sget_simple_extent_ndims(space.get()) != 2) return ImageCheck::invalid;
        hsize_t dims[2] = {0, 0};
        if (H5Sget_simple_extent_dims(space.get(), dims, nullptr) != 2) return ImageCheck::invalid;
        if (dims[0] > std::numeric_limits<uint32_t>::max() || dims[1] > std::numeric_limits<uint32_t>::max())
            return ImageCheck::invalid;
        const H5Id type(H5Dget_type(dataset.get()), H5Tclose);
        if (!type.valid()) return ImageCheck::unreadable;
        const int format = pixel_format_of_dataset(type.get());
        if (format < 0) return ImageCheck::invalid;
        image.height = uint32_t(dims[0]);
        image.width = uint32_t(dims[1]);
        image.pixel_format = format;
        return ImageCheck::shown;
    }

    // The length counts only records that can be read: of the expected
    // type, and stored in the file (a damaged extent may declare far more).
    void check_1d(int id, DatasetEntry& e) {
        HDF5Lock lock;
        const H5Id dataset = open_dataset(file.get(), e.name, e.place);
        const H5Id space(dataset.valid() ? H5Dget_space(dataset.get()) : H5I_INVALID_HID, H5Sclose);
        if (!space.valid()) note_unreadable(e.name);
        const int rank = space.valid() ? H5Sget_simple_extent_ndims(space.get()) : -1;
        if (rank >= 0 && rank != 1) {
            std::cerr << "HDF5 dataset '" << e.name << "' has wrong number of dimensions: " << rank << std::endl;
            return;
        }
        hsize_t dim = 0;
        if (rank != 1 || H5Sget_simple_extent_dims(space.get(), &dim, nullptr) != 1) {
            std::cerr << "HDF5 dataset '" << e.name << "' : cannot read length" << std::endl;
            return;
        }
        const H5Id type(H5Dget_type(dataset.get()), H5Tclose);
        if (!type.valid() || !same_record_type(type.get(), record_type(id))) {
            std::cerr << "HDF5 dataset '" << e.name << "' has the wrong record type" << std::endl;
            return;
        }
        const uint64_t stored = readable_bytes(file.get(), dataset.get()) / H5Tget_size(record_type(id));
        if (stored < dim)
            std::cerr << "HDF5 dataset '" << e.name << "' : only " << stored << " of " << dim << " records stored"
                      << std::endl;
        e.length = std::min<uint64_t>(dim, stored);
        // The check read the records up to here only.
        if (const auto limit = gaps.record_limit(e.name)) e.length = std::min(e.length, *limit);
        e.readable = true;
    }

    void index_frame_images() {
        for (uint64_t i = 0; i < images.size(); ++i)
            if (const auto frame = frame_of_image_name(images[size_t(i)].name)) frame_images.emplace_back(*frame, i);
        // The list is in the order the file gave; name order is frame order
        // only while every number has nine digits.
        std::sort(frame_images.begin(), frame_images.end());
    }

    std::string read_string_attribute(const char* name) {
        HDF5Lock lock;
        const htri_t exists = H5Aexists(file.get(), name);
        if (exists <= 0) {
            attributes_readable = attributes_readable && exists == 0;
            return {};
        }
        const H5Id attribute(H5Aopen(file.get(), name, H5P_DEFAULT), H5Aclose);
        const H5Id type(attribute.valid() ? H5Aget_type(attribute.get()) : H5I_INVALID_HID, H5Tclose);
        const H5Id space(attribute.valid() ? H5Aget_space(attribute.get()) : H5I_INVALID_HID, H5Sclose);
        if (!type.valid() || !space.valid()) {
            attributes_readable = false;
            return {};
        }
        // A variable-length string would be read as a pointer, not as text.
        if (H5Tget_class(type.get()) != H5T_STRING || H5Tis_variable_str(type.get()) != 0) return {};
        const size_t size = H5Tget_size(type.get());
        if (size == 0 || uint64_t(size) + 1 > max_comment_bytes) return {};
        if (H5Sget_simple_extent_type(space.get()) != H5S_SCALAR) return {};
        std::string buffer(size + 1, '\0');
        if (H5Aread(attribute.get(), type.get(), &buffer[0]) < 0) return {};
        buffer[size] = '\0';
        return std::string(buffer.c_str());
    }

    // The common core of every record read: [start, start + count) cut at
    // the dataset's end; empty when nothing could be read. Each dataset is
    // read only as the records it holds.
    template <class T>
    std::vector<T> read_range(int id, uint64_t start, uint64_t count, hid_t memory_type) const {
        const DatasetEntry* e = entry(id);
        if (!open || !e || !e->present || start >= e->length || count == 0) return {};
        if (memory_type != record_type(id) || sizeof(T) != H5Tget_size(memory_type)) return {};
        count = std::min(count, e->length - start);
        std::vector<T> records;
        try {
            records.resize(size_t(count));
        } catch (const std::exception&) {
            return {};
        }
        HDF5Lock lock;
        const H5Id dataset = open_dataset(file.get(), e->name, e->place);
        if (!dataset.valid()) return {};
        const H5Id file_space(H5Dget_space(dataset.get()), H5Sclose);
        if (!file_space.valid()) return {};
        const hsize_t offset = start, n = count;
        if (H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &offset, nullptr, &n, nullptr) < 0) return {};
        const H5Id memory_space(H5Screate_simple(1, &n, nullptr), H5Sclose);
        if (!memory_space.valid()) return {};
        if (H5Dread(dataset.get(), memory_type, memory_space.get(), file_space.get(), H5P_DEFAULT, records.data()) <
            0)
            return {};
        return records;
    }

    // A recorder killed in the middle of a flush can leave the measurement
    // map longer than the frame records: the measurements at its end that
    // start behind the last frame recorded are not part of the recording.
    // Without readable frame records there is nothing to hold the map to.
    void cut_measurements_to_frames() {
        auto it = datasets.find(map_meas_to_frame_index);
        const DatasetEntry* frames = entry(frame_info);
        if (it == datasets.end() || !frames || !frames->readable) return;
        uint64_t count = it->second.length;
        while (count > 0) {
            const auto first = lookup(meas_frame_cache, count - 1, H5T_NATIVE_UINT32);
            if (first && *first <= frame_count) break;
            --count;
        }
        it->second.length = count;
        meas_frame_cache.records.clear();
        meas_frame_cache.first = 0;
        measurement_count = uint32_t(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max()));
    }

    template <class T>
    std::optional<T> lookup(RecordCache<T>& cache, uint64_t i, hid_t memory_type) {
        if (i >= cache.first && i - cache.first < cache.records.size()) return cache.records[size_t(i - cache.first)];
        if (i >= length(cache.id)) return std::nullopt;
        const uint64_t first = i - i % cache_window;
        std::vector<T> records = read_range<T>(cache.id, first, cache_window, memory_type);
        if (records.empty()) return std::nullopt;
        cache.first = first;
        cache.records = std::move(records);
        if (i - cache.first < cache.records.size()) return cache.records[size_t(i - cache.first)];
        return std::nullopt;
    }
};

HDF5InputFile::HDF5InputFile() : impl_(std::make_unique<Impl>()) {
    impl_->names = {{"blobs", blobs},
                    {"frameInfo", frame_info},
                    {"mapMeasToBlobIndex", map_meas_to_blob_index},
                    {"mapMeasToFrameIndex", map_meas_to_frame_index},
                    {"measROI", meas_roi}};
    // Failures are answered through results; HDF5's printed error stacks
    // would only repeat them.
    HDF5Lock lock;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

HDF5InputFile::~HDF5InputFile() = default;

bool HDF5InputFile::open(const std::string& path) { return open(path, RecordingGaps::known_for(path)); }

bool HDF5InputFile::open(const std::string& path, const RecordingGaps& known, const OpenProgress& progress,
                         const std::atomic<bool>* cancel) {
    Impl& d = *impl_;
    if (d.open) return false;
    // Checked between slices; a cancelled open closes the file again.
    const auto cancelled = [&d, cancel] {
        if (!cancel || !cancel->load()) return false;
        d.file.reset();
        d.lock = RecordingLock();
        d.open = false;
        return true;
    };
    d.gaps = known;
    d.lock = RecordingLock(path, RecordingLock::Mode::read);
    if (!d.lock.held()) return false;
    {
        HDF5Lock lock;
        // The error printing is switched off per thread where HDF5 is
        // thread-safe; an open may run on a thread of its own.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        const H5Id access = reading_access();
        d.file = H5Id(H5Fopen(path.c_str(), H5F_ACC_RDONLY, access.valid() ? access.get() : H5P_DEFAULT), H5Fclose);
        if (!d.file.valid()) {
            d.lock = RecordingLock();
            return false;
        }
        d.open = true;
        if (indexed_group(d.file.get())) set_metadata_cache(d.file.get(), names_metadata_cache);
    }
    bool listing_cut = false;
    if (!d.list_members(progress, cancel, listing_cut) && cancelled()) return false;
    std::sort(d.images.begin(), d.images.end(), by_name);
    // A recorder killed while it grew the index leaves names that the
    // listing cannot reach: the record datasets are looked up by name.
    if (listing_cut)
        for (const auto& name : d.names) d.look_up(name.first);
    {
        HDF5Lock lock;
        set_metadata_cache(d.file.get(), reading_metadata_cache);
    }
    for (auto& entry : d.datasets) d.check_1d(entry.first, entry.second);
    d.frame_count = uint32_t(std::min<uint64_t>(d.length(frame_info), std::numeric_limits<uint32_t>::max()));
    // And so are the raw images of the frames recorded, each look-up under
    // a hold of the lock of its own.
    if (listing_cut) {
        {
            HDF5Lock lock;
            set_metadata_cache(d.file.get(), names_metadata_cache);
        }
        for (uint32_t f = 0; f < d.frame_count; ++f) {
            d.look_up(h5_raw_image_name(f));
            if (f % listing_slice != listing_slice - 1) continue;
            if (cancelled()) return false;
            HDF5Lock::let_waiting_in();
        }
        // Looked-up images join the list behind the listed ones.
        d.images.insert(d.images.end(), std::make_move_iterator(d.looked_up.begin()),
                        std::make_move_iterator(d.looked_up.end()));
        d.looked_up = {};
        std::stable_sort(d.images.begin(), d.images.end(), by_name);
        HDF5Lock lock;
        set_metadata_cache(d.file.get(), reading_metadata_cache);
    }
    const uint64_t members = d.images.size() + d.datasets.size();
    uint64_t described = d.datasets.size();
    if (progress) progress(OpenStep::describing, described, members);
    // Each image is described under a hold of the lock of its own; a
    // waiting recording has HDF5 between slices.
    bool stopped = false;
    d.images.erase(std::remove_if(d.images.begin(), d.images.end(),
                                  [&](ImageDatasetInfo& image) {
                                      if (stopped) return true;
                                      if (described % listing_slice == 0) {
                                          if ((stopped = cancelled())) return true;
                                          HDF5Lock::let_waiting_in();
                                      }
                                      const ImageCheck check = d.check_image(image);
                                      if (check == ImageCheck::unreadable) d.note_unreadable(image.name);
                                      if (progress) progress(OpenStep::describing, ++described, members);
                                      return check != ImageCheck::shown;
                                  }),
                   d.images.end());
    if (stopped) return false;
    d.images.shrink_to_fit();
    d.index_frame_images();
    d.measurement_count =
        uint32_t(std::min<uint64_t>(d.length(map_meas_to_frame_index), std::numeric_limits<uint32_t>::max()));
    d.cut_measurements_to_frames();
    d.user_comment = d.read_string_attribute("UserComment");
    return true;
}

bool HDF5InputFile::is_open() const { return impl_->open; }

uint64_t HDF5InputFile::image_count() const { return impl_->images.size(); }

HDF5InputFile::ImageInfo HDF5InputFile::image_info(uint64_t i) const {
    if (!impl_->open || i >= impl_->images.size()) return {};
    const ImageDatasetInfo& image = impl_->images[size_t(i)];
    return {image.pixel_format, image.width, image.height};
}

pData HDF5InputFile::read_image(uint64_t i) const {
    if (!impl_->open || i >= impl_->images.size()) return nullptr;
    const ImageDatasetInfo& image = impl_->images[size_t(i)];
    // The sizes come from the file: a product beyond 64 bits is refused
    // rather than wrapped into a buffer smaller than the read.
    const uint64_t pixel_size = uint64_t(pixel_format_size(image.pixel_format));
    uint64_t pixels = 0, bytes = 0;
    if (__builtin_mul_overflow(uint64_t(image.width), uint64_t(image.height), &pixels) ||
        __builtin_mul_overflow(pixels, pixel_size, &bytes))
        return nullptr;
    if (bytes == 0) {
        pData empty = Data::create(0, image.pixel_format);
        if (empty) empty->set2d(image.width, image.height);
        return empty;
    }

    HDF5Lock lock;
    const H5Id dataset = open_dataset(impl_->file.get(), image.name, image.place);
    if (!dataset.valid()) return nullptr;
    // The declared size is only a claim: the memory is taken once the file
    // is seen to hold that much.
    const uint64_t stored = readable_bytes(impl_->file.get(), dataset.get());
    if (bytes > stored || bytes > largest_read_bytes) {
        std::cerr << "HDF5 image '" << image.name << "' refused: " << image.width << " x " << image.height
                  << " pixels need " << bytes << " bytes, "
                  << (bytes > stored ? "more than the file stores (" + std::to_string(stored) + ")"
                                     : "more than the viewer reads (" + std::to_string(largest_read_bytes) + ")")
                  << std::endl;
        return nullptr;
    }
    pData data = Data::create(bytes, image.pixel_format);
    if (!data) return nullptr;
    data->set2d(image.width, image.height);
    if (data->byte_size() != bytes) return nullptr;
    const hsize_t dims[2] = {image.height, image.width};
    const H5Id memory_space(H5Screate_simple(2, dims, nullptr), H5Sclose);
    if (!memory_space.valid()) return nullptr;
    if (H5Dread(dataset.get(), memory_type_of_pixel_format(image.pixel_format), memory_space.get(), H5S_ALL,
                H5P_DEFAULT, data->data()) < 0)
        return nullptr;
    return data;
}

std::optional<uint64_t> HDF5InputFile::image_of_frame(uint64_t f) const {
    const auto& index = impl_->frame_images;
    if (!impl_->open || f > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    const auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(uint32_t(f), uint64_t(0)));
    if (it == index.end() || it->first != f) return std::nullopt;
    return it->second;
}

uint64_t HDF5InputFile::frame_span() const {
    const uint64_t behind_last_image = impl_->frame_images.empty() ? 0
                                                                   : uint64_t(impl_->frame_images.back().first) + 1;
    return std::max<uint64_t>(impl_->frame_count, behind_last_image);
}

std::vector<uint32_t> HDF5InputFile::frames_with_image() const {
    std::vector<uint32_t> frames;
    frames.reserve(impl_->frame_images.size());
    for (const auto& entry : impl_->frame_images) frames.push_back(entry.first);
    return frames;
}

uint32_t HDF5InputFile::frame_count() const { return impl_->frame_count; }
uint32_t HDF5InputFile::measurement_count() const { return impl_->measurement_count; }
uint64_t HDF5InputFile::blob_count() const { return impl_->length(blobs); }

std::optional<uint32_t> HDF5InputFile::measurement_of_frame(uint64_t f) {
    const auto record = impl_->lookup(impl_->frame_cache, f, HDF5Types::frame_info().getId());
    if (!record) return std::nullopt;
    return record->MeasIdx;
}

std::optional<uint32_t> HDF5InputFile::first_frame_of_measurement(uint64_t m) {
    return impl_->lookup(impl_->meas_frame_cache, m, H5T_NATIVE_UINT32);
}

std::optional<HDF5InputFile::FrameRange> HDF5InputFile::frames_of_measurement(uint64_t m) {
    const uint64_t n = impl_->length(map_meas_to_frame_index);
    if (m >= n) return std::nullopt;
    const auto first = first_frame_of_measurement(m);
    const auto end = m + 1 < n ? first_frame_of_measurement(m + 1) : std::optional<uint32_t>(frame_count());
    // A map that runs backwards or beyond the frames recorded is damaged:
    // no frames, rather than a difference wrapped around or a range turned
    // the other way.
    if (!first || !end || *end < *first || *end > frame_count()) return std::nullopt;
    return FrameRange{*first, *end};
}

uint32_t HDF5InputFile::frames_in_measurement(int64_t m) {
    const auto range = frames_of_measurement(m < 0 ? 0 : uint64_t(m));
    return range ? capped_frames(range->end - range->first) : 0;
}

std::optional<HDF5InputFile::MeasROI> HDF5InputFile::measurement_roi(uint64_t m) {
    return impl_->lookup(impl_->roi_cache, m, HDF5Types::roi().getId());
}

std::vector<HDF5InputFile::BlobInfo> HDF5InputFile::read_blobs(int id, uint64_t start, uint64_t count) const {
    return impl_->read_range<BlobInfo>(id, start, count, HDF5Types::blob().getId());
}

std::vector<uint64_t> HDF5InputFile::read_u64(int id, uint64_t start, uint64_t count) const {
    return impl_->read_range<uint64_t>(id, start, count, H5T_NATIVE_UINT64);
}

std::string HDF5InputFile::user_comment() const { return impl_->user_comment; }

const std::vector<std::string>& HDF5InputFile::unreadable_members() const { return impl_->unreadable; }

bool HDF5InputFile::has_records(int id) const {
    const DatasetEntry* e = impl_->entry(id);
    return impl_->open && e && e->readable;
}

std::string HDF5InputFile::image_name(uint64_t i) const {
    return i < impl_->images.size() ? impl_->images[size_t(i)].name : std::string();
}

uint64_t HDF5InputFile::record_count(int id) const { return impl_->length(id); }

bool HDF5InputFile::root_attributes_readable() const { return impl_->attributes_readable; }

int HDF5InputFile::lock_error() const { return impl_->lock.error(); }

const char* HDF5InputFile::dataset_name(int id) {
    switch (id) {
    case blobs: return "blobs";
    case frame_info: return "frameInfo";
    case map_meas_to_blob_index: return "mapMeasToBlobIndex";
    case map_meas_to_frame_index: return "mapMeasToFrameIndex";
    case meas_roi: return "measROI";
    default: return "";
    }
}
