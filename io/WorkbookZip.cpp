/*
 * Opens a zip archive held in memory through libzip, unpacks single entries and builds a changed
 * copy. The constructor checks the directory against the limits and fills entries_ together with
 * an index of case-folded names, on which find relies. An entry from there goes to read, which
 * applies checkReadable before unpacking. For rebuild, untouched parts come from the open archive
 * and the others from PartText, a list of views into text kept elsewhere. libzip works on bytes_
 * in place, so that string has to stay unchanged while archive_ is open.
 */
#include "WorkbookZip.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <new>

#include "WorkbookErrors.h"

namespace pkavra::detail {

namespace {

// Rewritten parts are compressed at zlib's fastest level: on worksheet XML it
// takes about a tenth of the time of the strongest level (libzip's default)
// for files about a tenth larger.
constexpr zip_uint32_t kRewrittenPartLevel = 1;

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string before the error is finished, since the message may belong to it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string ZipErrorText(zip_error_t* error) { return zip_error_strerror(error); }

// Gives up one reference; libzip destroys the source when the last one is gone.
struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

struct FileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

// Folds ASCII letters only, whatever the locale; the bytes of other UTF-8 characters stay as they
// are. "XL/Workbook.xml" becomes "xl/workbook.xml".
std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Stores a view, not a copy: the text behind it has to outlive every use of the pieces.
void PartText::add(std::string_view piece) {
    if (piece.empty()) return;
    // A piece that starts in memory where the last one ends extends it: bytes 0 to 99 and then 100
    // to 149 of one string become a single piece of 150. This keeps the fragment list in rebuild
    // short.
    if (!pieces_.empty() && pieces_.back().data() + pieces_.back().size() == piece.data()) {
        pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + piece.size());
        return;
    }
    pieces_.push_back(piece);
}

void PartText::addOwned(std::string piece) {
    if (piece.empty()) return;
    owned_.push_back(std::move(piece));
    // The view is taken from the stored string, after the move, because a short string holds its
    // characters inside the object. Strings in owned_ therefore must not be moved or changed
    // afterwards.
    pieces_.push_back(owned_.back());
}

std::string ByteCount(std::uint64_t bytes) {
    std::string text = std::to_string(bytes) + " bytes";
    // Below 1 MiB the plain count is enough; 1572864 gives "1572864 bytes (1.5 MiB)".
    if (bytes < (1u << 20)) return text;
    char mib[32];
    std::snprintf(mib, sizeof mib, " (%.1f MiB)", static_cast<double>(bytes) / (1u << 20));
    return text + mib;
}

ZipArchive::ZipArchive(std::string bytes, const std::filesystem::path& file, const WorkbookLimits& limits)
    : bytes_(std::move(bytes)), file_(file), limits_(limits) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which belongs to bytes_.
    SourcePtr source(zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error));
    if (!source) throw WorkbookError(file_, "cannot be read: " + ZipErrorText(&error));
    // Ownership of the source passes to the archive only on success; after a failure SourcePtr
    // still frees it.
    archive_ = zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive_) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        throw WorkbookError(file_, "is damaged or truncated (" + ZipErrorText(code) + ")");
    }
    source.release();  // the archive owns it now
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits_.maxEntries) {
        // The destructor does not run when a constructor throws, so the archive is discarded by
        // hand here and at the throws below.
        zip_discard(archive_);
        archive_ = nullptr;
        throw WorkbookError(file_, "has too many parts (" + std::to_string(count) + "; at most " +
                                       std::to_string(limits_.maxEntries) + " are accepted)");
    }
    std::uint64_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            // The message belongs to the archive and is copied before that is discarded.
            const std::string why = zip_strerror(archive_);
            zip_discard(archive_);
            archive_ = nullptr;
            throw WorkbookError(file_, "is damaged (" + why + ")");
        }
        Entry entry{st.name, i, st.size, st.comp_size, false};
        entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
        const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        // Problems are collected so that one place cleans up and throws. A later check overwrites
        // an earlier one: an encrypted part that also exceeds the total is reported as too large.
        std::string problem;
        if (encrypted) problem = "part \"" + entry.name + "\" is encrypted";
        // The index stores the position the entry gets from push_back below. Names that differ
        // only in case count as the same part.
        if (!byFoldedName_.emplace(FoldCase(entry.name), entries_.size()).second)
            problem = "part \"" + entry.name + "\" appears twice";
        // Adds up the sizes the directory declares, before anything is unpacked; read later
        // compares each with the real one.
        total += entry.size;
        if (total > limits_.maxTotalBytes)
            problem = "is too large when unpacked (more than " + std::to_string(limits_.maxTotalBytes) + " bytes)";
        if (!problem.empty()) {
            zip_discard(archive_);
            archive_ = nullptr;
            throw WorkbookError(file_, problem);
        }
        entries_.push_back(std::move(entry));
    }
}

ZipArchive::~ZipArchive() {
    // Closes without writing. Members are destroyed after this body, so bytes_ is still there
    // while libzip lets go of it.
    if (archive_) zip_discard(archive_);
}

// The pointer leads into entries_ and is valid as long as that vector is unchanged; null means
// there is no such part.
const ZipArchive::Entry* ZipArchive::find(const std::string& name) const {
    auto it = byFoldedName_.find(FoldCase(name));
    return it == byFoldedName_.end() ? nullptr : &entries_[it->second];
}

void ZipArchive::checkReadable(const Entry& entry) const {
    const std::string part = "part \"" + entry.name + "\"";
    // Works on declared sizes, so a refused part costs no unpacking. A part of exactly the limit
    // is accepted. The ratio test below multiplies instead of dividing, which also handles a
    // compressed size of 0: with a ratio limit of 100, 1000 packed bytes may unpack to 100000.
    if (entry.size > limits_.maxPartBytes)
        throw WorkbookError(file_, part + " is too large (" + std::to_string(entry.size) + " bytes; at most " +
                                       std::to_string(limits_.maxPartBytes) + " are read)");
    // A tiny entry that unpacks to a huge one is a zip bomb, not a workbook.
    if (entry.size > limits_.ratioCheckFromBytes &&
        static_cast<double>(entry.size) > limits_.maxCompressionRatio * static_cast<double>(entry.compressedSize))
        throw WorkbookError(file_, part + " is compressed suspiciously strongly; it is not read");
}

std::string ZipArchive::read(const Entry& entry) const {
    const std::string part = "part \"" + entry.name + "\"";
    checkReadable(entry);
    // Closes the entry on every way out, also when an exception is thrown below.
    std::unique_ptr<zip_file_t, FileClose> f(zip_fopen_index(archive_, entry.index, 0));
    if (!f) throw WorkbookError(file_, part + " cannot be unpacked (" + zip_strerror(archive_) + ")");
    // One byte more than declared, to notice an entry that lies about its size.
    std::string data;
    try {
        data.assign(static_cast<std::size_t>(entry.size) + 1, '\0');
    } catch (const std::bad_alloc&) {
        throw WorkbookError(file_, "is too large: " + part + " unpacks to " + ByteCount(entry.size) +
                                       ", more than the memory there is");
    }
    // zip_fread may deliver less than asked, so reading goes on until it returns 0 or the buffer
    // is full. For a declared size of 100 the buffer holds 101: an entry of 150 bytes stops at 101
    // and one of 80 ends at 80, and both fail the comparison after the loop.
    std::size_t got = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), data.data() + got, data.size() - got);
        if (n < 0)
            throw WorkbookError(file_, part + " is damaged (" + std::string(zip_file_strerror(f.get())) + ")");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got == data.size()) break;
    }
    if (got != entry.size) throw WorkbookError(file_, part + " is damaged (its size is wrong)");
    // Drops the spare byte.
    data.resize(got);
    return data;
}

std::string ZipArchive::rebuild(const std::map<std::string, PartText>& replaced,
                                const std::set<std::string>& removed) const {
    // Builds the exception without throwing it, so that each caller shows its own throw.
    auto fail = [this](const std::string& why) { return WorkbookError(file_, "cannot be saved: " + why); };
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) throw fail(ZipErrorText(&error));
    // ZIP_TRUNCATE starts from an empty archive whatever the source holds.
    zip_t* out = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!out) throw fail(ZipErrorText(&error));
    // The open archive took over the reference held by buffer; this adds a second one, so that
    // both zip_close and SourcePtr can release theirs.
    zip_source_keep(buffer.get());  // the bytes are read back after zip_close

    // A deque leaves the existing lists in place when another is added, so references to them stay
    // valid.
    std::deque<std::vector<zip_buffer_fragment_t>> fragmentLists;
    auto abandon = [&](const std::string& why) {
        // The text is put together first, since zip_discard frees the archive that owns the
        // message.
        const std::string text = why + " (" + zip_strerror(out) + ")";
        zip_discard(out);
        return fail(text);
    };
    // The fragments are read when the archive is closed.
    auto sourceOf = [&](const PartText& text) {
        std::vector<zip_buffer_fragment_t>& fragments = fragmentLists.emplace_back();
        // Only pointers are passed on, so the texts behind `replaced` have to stay alive and
        // unchanged until zip_close. The const_cast merely fits libzip's struct, which has no
        // const pointer.
        for (std::string_view piece : text.pieces())
            fragments.push_back({reinterpret_cast<zip_uint8_t*>(const_cast<char*>(piece.data())), piece.size()});
        // A text without pieces becomes an empty part instead of an error.
        return fragments.empty() ? zip_source_buffer(out, nullptr, 0, 0)
                                 : zip_source_buffer_fragment(out, fragments.data(), fragments.size(), 0);
    };
    // Going through entries_ keeps the parts in the order of the old archive.
    for (const Entry& entry : entries_) {
        // Comes before the lookup in `replaced`: a name in both sets is left out, and the second
        // loop does not bring it back, as find still knows it.
        if (removed.count(entry.name)) continue;
        if (entry.isDirectory) {
            if (zip_dir_add(out, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) throw abandon(entry.name);
            continue;
        }
        zip_source_t* source = nullptr;
        auto it = replaced.find(entry.name);
        if (it != replaced.end()) {
            source = sourceOf(it->second);
        } else {
            // Start 0 and length -1 take the whole entry. Its data comes from archive_, which
            // therefore stays open until the new archive is closed.
            source = zip_source_zip(out, archive_, entry.index, 0, 0, -1);
        }
        if (!source) throw abandon(entry.name);
        const zip_int64_t index = zip_file_add(out, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it is
            // still ours to free.
            zip_source_free(source);
            throw abandon(entry.name);
        }
        if (it != replaced.end())
            zip_set_file_compression(out, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kRewrittenPartLevel);
    }
    // Parts that the archive lacks (a sheet added) follow the others.
    for (const auto& [name, text] : replaced) {
        if (find(name)) continue;
        zip_source_t* source = sourceOf(text);
        if (!source) throw abandon(name);
        const zip_int64_t index = zip_file_add(out, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw abandon(name);
        }
        zip_set_file_compression(out, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kRewrittenPartLevel);
    }
    // The archive is written here. If that fails, `out` is still open, which is why abandon may
    // use and discard it.
    if (zip_close(out) != 0) throw abandon("the archive cannot be written");

    zip_stat_t st;
    zip_stat_init(&st);
    // The final size is known only after closing; the kept buffer is then opened like any other
    // source.
    if (zip_source_stat(buffer.get(), &st) != 0 || zip_source_open(buffer.get()) != 0)
        throw fail(ZipErrorText(zip_source_error(buffer.get())));
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t n = zip_source_read(buffer.get(), bytes.data(), bytes.size());
    zip_source_close(buffer.get());
    // A short read counts as a failure too, so a truncated archive is not returned to the caller.
    if (n < 0 || static_cast<std::uint64_t>(n) != st.size) throw fail("the archive cannot be read back");
    return bytes;
}

}  // namespace pkavra::detail
