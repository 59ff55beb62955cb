/*
 * Opens an .xlsx package, serves its cells and names, and writes it back with the changes. Loading
 * checks the file's signature, then follows the relationships from the package root to the
 * workbook part and on to the sheets and shared strings. Worksheet and Range turn an address or a
 * name into a cell area and pass reads and writes to a SheetState. Edits stay in memory, as
 * changed sheets, XML trees and replacement parts, until saveTo merges them with the loaded
 * archive into a new file. Two running budgets limit how much XML is read on the way.
 */
#include "Workbook.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "WorkbookState.h"
#include "WorkbookXml.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace detail {

namespace {

// The shared strings nest elements about five deep; the check of their
// nesting holds one entry per level.
constexpr int kMaxSharedStringsDepth = 64;

constexpr unsigned char kCompoundFileSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The workbook elements that must come after <calcPr>, in schema order.
constexpr const char* kAfterCalcPr[] = {"oleSize",       "customWorkbookViews", "pivotCaches",      "smartTagPr",
                                         "smartTagTypes", "webPublishing",       "fileRecoveryPr",   "webPublishObjects",
                                         "extLst"};

// Letters of either case are accepted; -1 lets PercentDecode leave a malformed escape as plain
// text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Relationship targets are URIs: "%20" is a space in the part's name.
std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the sign, so a "%2" at the end is copied unchanged. "a%20b"
        // gives "a b", with i moved past both digits.
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The zip entry name a relationship target points to, relative to the part
// that holds the relationship ("" for the package root); "" when it leaves
// the package.
std::string ResolveTarget(const std::string& sourcePart, std::string_view target) {
    // Decoding comes before the split, so an encoded slash or dot counts like a plain one. From
    // "xl/worksheets/sheet1.xml" the target "../drawings/drawing1.xml" is joined to
    // "xl/worksheets/../drawings/drawing1.xml" and resolves to "xl/drawings/drawing1.xml"; a
    // leading slash starts from the package root instead.
    const std::string decoded = PercentDecode(target);
    std::string joined;
    if (!decoded.empty() && decoded.front() == '/') {
        joined = decoded.substr(1);
    } else {
        const std::size_t slash = sourcePart.rfind('/');
        joined = (slash == std::string::npos ? std::string() : sourcePart.substr(0, slash + 1)) + decoded;
    }
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= joined.size()) {
        // find gives npos for the last segment, which min cuts to the end of the string; start
        // then passes the size and the loop ends.
        const std::size_t end = std::min(joined.find('/', start), joined.size());
        const std::string segment = joined.substr(start, end - start);
        if (segment == "..") {
            if (segments.empty()) return {};
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& s : segments) result += (result.empty() ? "" : "/") + s;
    return result;
}

// "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels". The package root,
// passed as "", has no slash and gives "_rels/.rels".
std::string RelationshipsPartOf(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    if (slash == std::string::npos) return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// Compares raw bytes, so NUL bytes in either string are matched like other bytes.
bool Contains(const std::string& bytes, std::string_view needle) {
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

}  // namespace

WorkbookState::WorkbookState(fs::path file, const WorkbookLimits& limits) : file(std::move(file)), limits(limits) {
    std::string bytes;
    try {
        // The parameter of the same name was moved from in the initializer list, so the member has
        // to be reached through this.
        bytes = ReadWholeFile(this->file, limits.maxFileBytes);
    } catch (const FileError& e) {
        throw WorkbookError(this->file, e.problem());
    }
    // The signature is checked before the bytes are moved into the archive, so a file that is not
    // a zip gets a message saying what it is.
    checkSignature(bytes);
    zip_ = std::make_unique<ZipArchive>(std::move(bytes), this->file, limits);
    loadPackage();
}

void WorkbookState::checkSignature(const std::string& bytes) const {
    if (bytes.empty()) throw WorkbookError(file, "is empty, not an .xlsx workbook");
    // This test comes before the zip test, which would give these files only the general message
    // that they are not a zip archive.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kCompoundFileSignature, 8) == 0) {
        // Password-protected .xlsx files are compound files too, with an
        // "EncryptedPackage" stream (its name stored in UTF-16).
        static constexpr char kEncrypted[] = "E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0";
        // The length is passed explicitly because the text holds NUL bytes; subtracting 1 drops
        // the literal's own terminator and keeps the zero byte that belongs to the last letter.
        if (Contains(bytes, std::string_view(kEncrypted, sizeof kEncrypted - 1)))
            throw WorkbookError(file, "is encrypted (protected by a password); the workbook must be saved as .xlsx "
                                      "without a password first");
        throw WorkbookError(file, "is a legacy .xls workbook, which cannot be read; the workbook must be saved as "
                                  ".xlsx first");
    }
    if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K')
        throw WorkbookError(file, "is not an .xlsx workbook (it is not a zip archive)");
}

// Gives the name as the archive stores it, which is the spelling used as key in the sets and maps
// of parts, or "" when there is no such entry.
std::string WorkbookState::entryName(const std::string& partName) const {
    const ZipArchive::Entry* entry = zip_->find(partName);
    return entry ? entry->name : std::string();
}

std::string WorkbookState::readPart(const std::string& name) const {
    const ZipArchive::Entry* entry = zip_->find(name);
    if (!entry) throw WorkbookError(file, "is damaged: part \"" + name + "\" is missing");
    return zip_->read(*entry);
}

// Parts are counted by the size their entry declares, which reading checks:
// a part too large is refused before it is unpacked.
std::uint64_t WorkbookState::reserve(const std::string& name, bool asTree) {
    const ZipArchive::Entry* entry = zip_->find(name);
    if (!entry) throw WorkbookError(file, "is damaged: part \"" + name + "\" is missing");
    zip_->checkReadable(*entry);
    const std::uint64_t size = entry->size;
    // Both budgets are tested before either total changes, so a refused part leaves them as they
    // were. A part parsed into a tree counts against both, one kept as text only against
    // maxReadBytes. With maxMarkupBytes at 100 and 70 in use, a tree part of 30 still fits and one
    // of 31 is refused.
    if (asTree && markupBytes_ + size > limits.maxMarkupBytes)
        throw WorkbookError(file, "is too large: part \"" + entry->name + "\" would take the XML of the package's "
                                  "parts read as a whole to " + ByteCount(markupBytes_ + size) + "; at most " +
                                  ByteCount(limits.maxMarkupBytes) + " are read");
    if (bytesRead_ + size > limits.maxReadBytes)
        throw WorkbookError(file, "is too large: part \"" + entry->name + "\" would take the XML read from the "
                                  "workbook to " + ByteCount(bytesRead_ + size) + "; at most " +
                                  ByteCount(limits.maxReadBytes) + " are read");
    bytesRead_ += size;
    if (asTree) markupBytes_ += size;
    return size;
}

// The counterpart of reserve: it needs the size that reserve returned and the same asTree, or the
// two totals drift from what is really held.
void WorkbookState::release(std::uint64_t bytes, bool asTree) {
    bytesRead_ -= bytes;
    if (asTree) markupBytes_ -= bytes;
}

std::string WorkbookState::loadPart(const std::string& name, bool asTree) {
    reserve(name, asTree);
    return readPart(name);
}

// Reads a part without charging the two running budgets; a part named .xml or .rels is held to
// maxMarkupBytes on its own instead. An unknown name falls through to readPart, which throws.
std::string WorkbookState::readXmlPart(const std::string& name) const {
    const ZipArchive::Entry* entry = zip_->find(name);
    const std::string folded = FoldCase(name);
    const bool xml = folded.ends_with(".xml") || folded.ends_with(".rels");
    if (entry && xml && entry->size > limits.maxMarkupBytes)
        throw WorkbookError(file, "is too large: part \"" + entry->name + "\" holds " + ByteCount(entry->size) +
                                  " of XML; at most " + ByteCount(limits.maxMarkupBytes) + " are read of such a part");
    return readPart(name);
}

std::vector<std::string> WorkbookState::partNames() const {
    std::vector<std::string> names;
    for (const ZipArchive::Entry& entry : zip_->entries())
        if (!entry.isDirectory && !removedParts_.count(entry.name)) names.push_back(entry.name);
    // Added parts are not entries of the archive, so they come from their own set, after the
    // stored ones in the list.
    names.insert(names.end(), addedParts_.begin(), addedParts_.end());
    return names;
}

// Tells which parts saveTo produces from the trees and sheets in memory; replacePart asks this
// before it accepts a text for a part.
bool WorkbookState::writesItself(const std::string& entry) const {
    if (entry == contentTypesPart_ || entry == workbookPart_ || entry == workbookRelsPart_) return true;
    return std::any_of(sheets_.begin(), sheets_.end(), [&](const auto& sheet) { return sheet->part == entry; });
}

// The node of each relationship points into doc, so the caller must keep doc for as long as it
// uses those nodes. A part without relationships gives an empty list unless they are required.
std::vector<WorkbookState::Relationship> WorkbookState::loadRelationships(const std::string& part,
                                                                         pugi::xml_document& doc, bool required) {
    const std::string relsName = RelationshipsPartOf(part);
    const std::string stored = entryName(relsName);
    if (stored.empty()) {
        if (required) throw WorkbookError(file, "is not an .xlsx workbook: part \"" + relsName + "\" is missing");
        return {};
    }
    ParseXml(doc, loadPart(stored, true), file, stored);
    std::vector<Relationship> rels;
    for (pugi::xml_node node = doc.document_element().first_child(); node; node = node.next_sibling()) {
        if (!Is(node, "Relationship")) continue;
        Relationship rel;
        rel.id = node.attribute("Id").value();
        const std::string type = node.attribute("Type").value();
        // Only the last segment of the type is kept, so a type ending in
        // "/relationships/worksheet" becomes "worksheet". Without a slash, npos + 1 is 0 and the
        // whole text stays.
        rel.type = type.substr(type.rfind('/') + 1);
        rel.node = node;
        const bool external = std::strcmp(node.attribute("TargetMode").value(), "External") == 0;
        // An external target lies outside the package, so its target stays empty, which loadSheets
        // and loadSharedStrings take as having no part.
        if (!external) rel.target = ResolveTarget(part, node.attribute("Target").value());
        rels.push_back(std::move(rel));
    }
    return rels;
}

// Each stage needs the one before: the root relationships name the workbook part, whose own
// relationships locate the sheets and the shared strings. The trees of the content types, the
// workbook and its relationships stay in members because later edits change them and saveTo writes
// them back.
void WorkbookState::loadPackage() {
    contentTypesPart_ = entryName("[Content_Types].xml");
    if (contentTypesPart_.empty())
        throw WorkbookError(file, "is not an .xlsx workbook: part \"[Content_Types].xml\" is missing");
    ParseXml(contentTypes_, loadPart(contentTypesPart_, true), file, contentTypesPart_);

    pugi::xml_document rootRels;
    std::string mainPart;
    // The first officeDocument relationship with a target wins; later ones are ignored.
    for (const Relationship& rel : loadRelationships("", rootRels, true))
        if (rel.type == "officeDocument" && mainPart.empty()) mainPart = rel.target;
    if (mainPart.empty()) throw WorkbookError(file, "is not an .xlsx workbook: it names no workbook part");
    // Tested before the part is parsed: a binary part is not XML and would otherwise be reported
    // as a syntax error instead of an unsupported format.
    if (FoldCase(mainPart).ends_with(".bin"))
        throw WorkbookError(file, "is a binary workbook (.xlsb), which cannot be read; the workbook must be saved "
                                  "as .xlsx first");
    workbookPart_ = entryName(mainPart);
    if (workbookPart_.empty()) throw WorkbookError(file, "is damaged: part \"" + mainPart + "\" is missing");
    ParseXml(workbookXml_, loadPart(workbookPart_, true), file, workbookPart_);
    const std::string rootName(LocalName(workbookXml_.document_element()));
    if (rootName != "workbook")
        throw WorkbookError(file, "is not an .xlsx workbook: its main part is a \"" + rootName + "\", not a workbook");

    const std::vector<Relationship> rels = loadRelationships(workbookPart_, workbookRels_, true);
    workbookRelsPart_ = entryName(RelationshipsPartOf(workbookPart_));
    loadSheets(rels);
    loadNames();
    loadSharedStrings(rels);
}

void WorkbookState::loadSheets(const std::vector<Relationship>& rels) {
    const pugi::xml_node list = Child(workbookXml_.document_element(), "sheets");
    // Counts the sheet elements in file order, chart sheets included, because the localSheetId of
    // a defined name refers to this position.
    int index = 0;
    for (pugi::xml_node node = list.first_child(); node; node = node.next_sibling()) {
        if (!Is(node, "sheet")) continue;
        const std::string name = node.attribute("name").value();
        const std::string id = RelationshipId(node).value();
        auto rel = std::find_if(rels.begin(), rels.end(), [&](const Relationship& r) { return r.id == id; });
        if (rel == rels.end() || rel->target.empty())
            throw WorkbookError(file, "is damaged: sheet \"" + name + "\" has no part");
        const std::string part = entryName(rel->target);
        if (part.empty())
            throw WorkbookError(file, "is damaged: part \"" + rel->target + "\" of sheet \"" + name + "\" is missing");
        // Each sheet keeps its own copy of its part's XML, so two sheets on one
        // part would disagree in memory and a write into one would change both.
        for (const auto& other : sheets_)
            if (other->part == part)
                throw WorkbookError(file, "is damaged: sheets \"" + other->name + "\" and \"" + name +
                                              "\" share the part \"" + part + "\"");
        sheets_.push_back(std::make_unique<SheetState>(*this, name, index++, part, rel->type));
    }
}

void WorkbookState::loadNames() {
    const pugi::xml_node list = Child(workbookXml_.document_element(), "definedNames");
    for (pugi::xml_node node = list.first_child(); node; node = node.next_sibling()) {
        if (!Is(node, "definedName")) continue;
        DefinedName name;
        name.name = node.attribute("name").value();
        // A name without localSheetId leaves localSheet unset, which LookUpName takes as a name of
        // the whole workbook.
        if (pugi::xml_attribute local = node.attribute("localSheetId")) name.localSheet = local.as_int(-1);
        name.reference = node.text().get();
        names_.push_back(std::move(name));
    }
}

// The shared strings can be as large as a worksheet: they are kept as text,
// with the offset of each string, and decoded when a cell refers to one.
void WorkbookState::loadSharedStrings(const std::vector<Relationship>& rels) {
    auto rel = std::find_if(rels.begin(), rels.end(), [](const Relationship& r) { return r.type == "sharedStrings"; });
    // A workbook without shared strings is accepted: the table stays empty, and a cell index into
    // it then throws in sharedString.
    if (rel == rels.end() || rel->target.empty()) return;
    const std::string part = entryName(rel->target);
    if (part.empty()) throw WorkbookError(file, "is damaged: part \"" + rel->target + "\" is missing");
    std::string xml = loadPart(part, false);
    // The conversion must come before the scan, since the offsets count bytes in the text that is
    // kept.
    ConvertToUtf8(xml, file, part, limits.maxMarkupBytes);
    // Offsets are stored in 32 bits, so a position past 4294967295 could not be recorded.
    if (xml.size() > std::numeric_limits<std::uint32_t>::max())
        throw WorkbookError(file, "is too large: part \"" + part + "\" holds " + ByteCount(xml.size()) + " of XML");
    std::deque<std::uint32_t> offsets;
    try {
        // The scan starts behind the three bytes of a UTF-8 byte order mark if there is one; the
        // offsets still count from the start of xml.
        XmlScanner scanner(xml, xml.starts_with("\xEF\xBB\xBF") ? 3 : 0);
        XmlNesting nesting(kMaxSharedStringsDepth);
        XmlTag tag;
        // Depth 2 is a direct child of the root, so an "si" nested deeper is not counted and
        // offset i belongs to string i. An empty element is recorded too, or the indexes of the
        // strings after it would shift by one.
        while (scanner.next(tag))
            if (nesting.take(tag) == 2 && tag.kind != XmlTag::Kind::End && LocalName(tag.name) == "si")
                offsets.push_back(static_cast<std::uint32_t>(tag.begin));
        nesting.finish(xml.size());
    } catch (const XmlSyntaxError& e) {
        throw WorkbookError(file, "is damaged: part \"" + part + "\" is not well-formed XML (" + e.what() +
                                      " at byte " + std::to_string(e.offset()) + ")");
    }
    sharedStrings_ = {std::move(xml), std::move(offsets)};
}

std::string WorkbookState::sharedString(std::size_t index) const {
    // The scan starts right at the string's opening tag. An index beyond the table makes at throw
    // std::out_of_range. The text is decoded anew on each call; nothing is cached here.
    XmlScanner scanner(sharedStrings_.xml, sharedStrings_.offsets.at(index));
    XmlTag tag;
    if (!scanner.next(tag) || tag.kind == XmlTag::Kind::Empty) return {};
    const std::size_t begin = tag.end;
    // Only the text between the tags goes to RichTextOf. Without an end tag the length is begin -
    // begin, so the result comes from an empty text.
    const std::optional<XmlTag> end = EndOfElement(scanner);
    return RichTextOf(std::string_view(sharedStrings_.xml).substr(begin, (end ? end->begin : begin) - begin));
}

// Names are compared after case folding, so "soilc" finds "SoilC". The result is null when nothing
// matches, and the caller chooses the error.
SheetState* WorkbookState::findSheet(std::string_view name) const {
    const std::string folded = FoldCase(name);
    for (const auto& sheet : sheets_)
        if (FoldCase(sheet->name) == folded) return sheet.get();
    return nullptr;
}

// Written cells may feed formulas whose cached results are now stale: have the
// spreadsheet application recalculate everything on load, and drop the
// calculation chain, which no longer matches (a stale chain makes Excel repair
// the file).
void WorkbookState::prepareRecalculation() {
    pugi::xml_node root = workbookXml_.document_element();
    pugi::xml_node calcPr = Child(root, "calcPr");
    if (!calcPr) {
        // Becomes the first child of the root that has to follow calcPr; the new element goes in
        // front of it because the schema fixes the order. If the root holds sheets, definedNames
        // and extLst, calcPr lands between the last two.
        pugi::xml_node before;
        for (pugi::xml_node child = root.first_child(); child && !before; child = child.next_sibling())
            for (const char* later : kAfterCalcPr)
                if (Is(child, later)) before = child;
        calcPr = NewChild(root, "calcPr", before);
    }
    // The attribute is appended only when it is absent, since an element with the same attribute
    // twice is not well-formed XML.
    if (!calcPr.attribute("fullCalcOnLoad")) calcPr.append_attribute("fullCalcOnLoad");
    calcPr.attribute("fullCalcOnLoad").set_value("1");

    pugi::xml_node relsRoot = workbookRels_.document_element();
    for (pugi::xml_node node = relsRoot.first_child(); node;) {
        // The next sibling is taken first, because a removed node can no longer lead on to it.
        pugi::xml_node next = node.next_sibling();
        const std::string type = node.attribute("Type").value();
        if (Is(node, "Relationship") && type.ends_with("/calcChain")) {
            // The target is relative to the workbook part: "calcChain.xml" beside
            // "xl/workbook.xml" resolves to "xl/calcChain.xml".
            const std::string part = entryName(ResolveTarget(workbookPart_, node.attribute("Target").value()));
            if (!part.empty()) removedParts_.insert(part);
            relsRoot.remove_child(node);
        }
        node = next;
    }
    pugi::xml_node typesRoot = contentTypes_.document_element();
    for (pugi::xml_node node = typesRoot.first_child(); node;) {
        pugi::xml_node next = node.next_sibling();
        const std::string partName = node.attribute("PartName").value();
        // PartName starts with a slash and archive entries do not, so the first character is
        // dropped. The loop relies on removedParts_ as filled above: a removed part must lose its
        // content type entry too, or the package would declare a part it does not hold.
        const std::string stored = partName.empty() ? std::string() : entryName(partName.substr(1));
        if (Is(node, "Override") && !stored.empty() && removedParts_.count(stored)) typesRoot.remove_child(node);
        node = next;
    }
    // packageChanged_ makes saveTo write the three changed trees, and recalculationPrepared_ keeps
    // a later save from doing this work again.
    packageChanged_ = true;
    recalculationPrepared_ = true;
}

std::string WorkbookState::unusedPartName(const std::string& folder, const std::string& stem) const {
    for (int n = 1;; ++n) {
        // Numbers are tried upwards from 1. Both the archive and the added parts are asked, since
        // the archive does not know what was added in memory: with drawing1.xml stored and
        // drawing2.xml added, the answer is drawing3.xml.
        std::string name = folder + stem + std::to_string(n) + ".xml";
        if (!zip_->find(name) && !addedParts_.count(name)) return name;
    }
}

// The name must be unused, as unusedPartName returns it, and has no leading slash; the content
// types entry gets one. The Override entry is what tells a reader of the package the part's type,
// so text and entry are added together.
void WorkbookState::addPart(const std::string& name, std::string bytes, const std::string& contentType) {
    pugi::xml_node type = NewChild(contentTypes_.document_element(), "Override");
    type.append_attribute("PartName").set_value(("/" + name).c_str());
    type.append_attribute("ContentType").set_value(contentType.c_str());
    replacedParts[name] = std::move(bytes);
    addedParts_.insert(name);
    packageChanged_ = true;
}

namespace {

constexpr std::string_view kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr std::string_view kRelationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Why a spreadsheet would refuse the name of a sheet; empty when it would not.
std::string SheetNameProblem(std::string_view name) {
    if (name.empty()) return "a sheet needs a name";
    // Counted in characters: UTF-8 continuation bytes do not count.
    const auto characters = std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; });
    // A name of 31 two-byte letters is 62 bytes long and still passes.
    if (characters > 31) return "a sheet's name has at most 31 characters";
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
        return "a sheet's name cannot hold any of : \\ / ? * [ ]";
    if (name.front() == '\'' || name.back() == '\'') return "a sheet's name cannot begin or end with an apostrophe";
    return {};
}

// The prefix that the workbook part's root declares for the relationships
// namespace ("r:"), declared as "r" when there is none.
std::string RelationshipsPrefix(pugi::xml_node root) {
    // A workbook may bind the namespace to a prefix other than "r", and the id attribute of a new
    // sheet must use the one in force. "xmlns:" has six characters, so "xmlns:rel" gives "rel:",
    // with the colon included for the caller to append "id".
    for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        if (name.starts_with("xmlns:") && a.value() == kRelationshipsNs) return std::string(name.substr(6)) + ":";
    }
    root.append_attribute("xmlns:r").set_value(std::string(kRelationshipsNs).c_str());
    return "r:";
}

}  // namespace

namespace {

// The relationships part of one relationship with Id "rId1"... in order.
std::string RelationshipsXml(const std::vector<std::pair<std::string, std::string>>& typeAndTarget) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < typeAndTarget.size(); ++i)
        xml += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + std::string(kRelationshipsNs) + "/" +
               typeAndTarget[i].first + "\" Target=\"" + typeAndTarget[i].second + "\"/>";
    return xml + "</Relationships>";
}

// The part's name relative to the folder of another part ("../charts/chart1.xml").
std::string RelativeTarget(const std::string& fromPart, const std::string& toPart) {
    // Folders are dropped from the end of base until it is a prefix of toPart, with one "../" for
    // each. From "xl/drawings/drawing1.xml" to "xl/charts/chart1.xml", base goes from
    // "xl/drawings/" to "xl/" in one step, and the result is "../charts/chart1.xml".
    const std::string fromFolder = fromPart.substr(0, fromPart.rfind('/') + 1);
    std::string up;
    std::string base = fromFolder;
    while (!base.empty() && toPart.rfind(base, 0) != 0) {
        base = base.substr(0, base.find_last_of('/', base.size() - 2) + 1);
        if (base.size() == fromFolder.size()) base.clear();
        up += "../";
    }
    return up + toPart.substr(base.size());
}

}  // namespace

// A new sheet has to appear in step in the workbook's relationships, its list of sheets, the
// content types and sheets_. The name is checked before the first of these changes, so a refused
// name leaves the workbook as it was. Charts are used only together with a drawing; when drawing
// is empty they are ignored.
SheetState& WorkbookState::addWorksheet(const std::string& name, const std::string& drawing,
                                        const std::vector<std::string>& charts) {
    if (const std::string problem = SheetNameProblem(name); !problem.empty())
        throw SheetError(file, name, "cannot be added: " + problem);
    if (const SheetState* other = findSheet(name))
        throw SheetError(file, name, "cannot be added: the workbook has a sheet \"" + other->name + "\"");
    const std::string folder = workbookPart_.substr(0, workbookPart_.rfind('/') + 1);
    const std::string part = unusedPartName(folder + "worksheets/");

    pugi::xml_node rels = workbookRels_.document_element();
    std::set<std::string> ids;
    for (pugi::xml_node node = rels.first_child(); node; node = node.next_sibling())
        ids.insert(node.attribute("Id").value());
    std::string id;
    // Takes the first free id: with "rId1" and "rId2" in use, the loop ends at "rId3". The empty
    // id only serves to start the loop.
    for (int n = 1; id.empty() || ids.count(id); ++n) id = "rId" + std::to_string(n);
    pugi::xml_node rel = NewChild(rels, "Relationship");
    rel.append_attribute("Id").set_value(id.c_str());
    rel.append_attribute("Type").set_value(std::string(kWorksheetType).c_str());
    // The target is written relative to the workbook part's folder, so "xl/worksheets/sheet4.xml"
    // becomes "worksheets/sheet4.xml".
    rel.append_attribute("Target").set_value(part.substr(folder.size()).c_str());

    pugi::xml_node root = workbookXml_.document_element();
    pugi::xml_node list = Child(root, "sheets");
    unsigned sheetId = 0;
    int index = 0;
    for (pugi::xml_node node = list.first_child(); node; node = node.next_sibling()) {
        if (!Is(node, "sheet")) continue;
        // The sheetId must be unique but need not follow the order of the sheets, so the new one
        // is one above the largest: ids 1, 5 and 3 give 6. index is the position instead, here 3,
        // and matches the counting in loadSheets.
        sheetId = std::max(sheetId, node.attribute("sheetId").as_uint());
        ++index;
    }
    const std::string prefix = RelationshipsPrefix(root);
    pugi::xml_node sheet = NewChild(list, "sheet");
    sheet.append_attribute("name").set_value(name.c_str());
    sheet.append_attribute("sheetId").set_value(sheetId + 1);
    sheet.append_attribute((prefix + "id").c_str()).set_value(id.c_str());

    pugi::xml_node type = NewChild(contentTypes_.document_element(), "Override");
    type.append_attribute("PartName").set_value(("/" + part).c_str());
    type.append_attribute("ContentType").set_value("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");

    std::string drawingElement;
    if (!drawing.empty()) {
        const std::string drawingPart = unusedPartName(folder + "drawings/", "drawing");
        std::vector<std::pair<std::string, std::string>> chartRels;
        for (const std::string& chart : charts) {
            // Each chart is added before the next name is asked for, so unusedPartName sees it and
            // moves on to the next number.
            const std::string chartPart = unusedPartName(folder + "charts/", "chart");
            addPart(chartPart, chart, "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
            chartRels.emplace_back("chart", RelativeTarget(drawingPart, chartPart));
        }
        addPart(drawingPart, drawing, "application/vnd.openxmlformats-officedocument.drawing+xml");
        const auto relsOf = [](const std::string& p) {
            const std::size_t slash = p.rfind('/') + 1;
            return p.substr(0, slash) + "_rels/" + p.substr(slash) + ".rels";
        };
        // RelationshipsXml numbers the charts in the order given, so the drawing's text must refer
        // to the first chart as rId1, the second as rId2 and so on.
        replacedParts[relsOf(drawingPart)] = RelationshipsXml(chartRels);
        addedParts_.insert(relsOf(drawingPart));
        replacedParts[relsOf(part)] = RelationshipsXml({{"drawing", RelativeTarget(part, drawingPart)}});
        addedParts_.insert(relsOf(part));
        // The prefix "r" holds here whatever the workbook part uses, because the root of the new
        // sheet's XML declares it below.
        drawingElement = "<drawing r:id=\"rId1\"/>";
    }
    // Sheets are held by pointer, so growing the list does not move the others, and Worksheet
    // references already handed out stay valid.
    auto& added = sheets_.emplace_back(std::make_unique<SheetState>(*this, name, index, part, "worksheet"));
    added->startNew("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
                    std::string(kRelationshipsNs) +
                    "\"><dimension ref=\"A1\"/><sheetData/>"
                    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
                    "footer=\"0.3\"/>" +
                    drawingElement + "</worksheet>");
    // Unlike addPart, this puts no text into replacedParts: the sheet's XML comes from its
    // SheetState. The name is recorded so that partNames lists it and unusedPartName passes over
    // it.
    addedParts_.insert(part);
    packageChanged_ = true;
    modified = true;
    return *added;
}

void WorkbookState::saveTo(const fs::path& target) {
    // Has to run first, because it changes the XML trees and removedParts_ that are used further
    // down.
    if (cellsWritten && !recalculationPrepared_) prepareRecalculation();
    std::map<std::string, PartText> replaced;
    for (const auto& sheet : sheets_)
        if (sheet->dirty) replaced[sheet->part] = sheet->serialize();
    // These keys do not meet those of the sheets above, since replacePart refuses a sheet's part
    // and addPart gets unused names.
    for (const auto& [name, bytes] : replacedParts) replaced[name].add(bytes);
    if (packageChanged_) {
        replaced[workbookPart_] = PartText(SerializeXml(workbookXml_));
        replaced[workbookRelsPart_] = PartText(SerializeXml(workbookRels_));
        replaced[contentTypesPart_] = PartText(SerializeXml(contentTypes_));
    }
    // The archive loaded at opening is the base of each save, and replacedParts, addedParts_ and
    // removedParts_ are not cleared here, so a second save carries the earlier changes again.
    const std::string bytes = zip_->rebuild(replaced, removedParts_);
    try {
        WriteFileReplacing(target, bytes);
    } catch (const FileError& e) {
        throw WorkbookError(target, "cannot be saved: " + e.problem());
    }
    // Reached only when the file was written; after a failed save the workbook still counts as
    // modified.
    modified = false;
}

}  // namespace detail

// --- Worksheet ------------------------------------------------------------------

namespace {

struct NameLookup {
    const detail::DefinedName* found = nullptr;
    std::string problem;  // why there is no usable name
    CellArea area;
};

// Finds the cells a defined name stands for, as seen from one sheet. On failure found stays null
// and problem holds the reason, which Worksheet::range reports and hasName ignores.
NameLookup LookUpName(const detail::SheetState& sheet, std::string_view name) {
    const std::string folded = detail::FoldCase(name);
    const detail::DefinedName* scoped = nullptr;
    const detail::DefinedName* global = nullptr;
    const detail::DefinedName* elsewhere = nullptr;
    // The whole list is read because a name of this sheet, which takes precedence, may stand after
    // a workbook-wide one with the same spelling. A match that belongs to another sheet only
    // serves the error message.
    for (const detail::DefinedName& n : sheet.book.names()) {
        if (detail::FoldCase(n.name) != folded) continue;
        if (!n.localSheet)
            global = &n;
        else if (*n.localSheet == sheet.index)
            scoped = &n;
        else
            elsewhere = &n;
    }
    NameLookup result;
    const detail::DefinedName* use = scoped ? scoped : global;
    if (!use) {
        const auto& sheets = sheet.book.sheets();
        // The index comes from the file and may lie outside the list of sheets, so it is tested
        // before it is used.
        if (elsewhere && *elsewhere->localSheet >= 0 && *elsewhere->localSheet < static_cast<int>(sheets.size()))
            result.problem = "there is no range of that name on this sheet (the name belongs to sheet \"" +
                             sheets[static_cast<std::size_t>(*elsewhere->localSheet)]->name + "\")";
        else
            result.problem = "there is no range of that name on this sheet";
        return result;
    }
    auto ref = ParseSheetArea(use->reference);
    if (!ref) {
        // A name can hold a long formula, so the message shows at most its first 60 bytes.
        std::string shown = use->reference.substr(0, 60) + (use->reference.size() > 60 ? "..." : "");
        result.problem = "the name does not refer to a plain range of cells (it refers to " + shown + ")";
        return result;
    }
    // A name usable from this sheet may still point at another one, and its area must not be
    // applied to the cells here.
    if (detail::FoldCase(ref->sheet) != detail::FoldCase(sheet.name)) {
        result.problem = "the name refers to sheet \"" + ref->sheet + "\", not to this sheet";
        return result;
    }
    result.found = use;
    result.area = ref->area;
    return result;
}

}  // namespace

const std::string& Worksheet::name() const { return state_->name; }

Range Worksheet::range(std::string_view nameOrAddress) {
    // An address is tried first, so a name that reads as an address is not looked up. A range
    // found by name keeps that name as its label, which later errors show instead of the address.
    if (auto area = ParseArea(nameOrAddress)) return Range(*state_, *area, AreaName(*area));
    const std::string label(nameOrAddress);
    NameLookup lookup = LookUpName(*state_, nameOrAddress);
    if (!lookup.found) state_->fail(label, lookup.problem);
    return Range(*state_, lookup.area, label);
}

Range Worksheet::range(std::string_view firstCell, std::string_view lastCell) {
    auto first = ParseArea(firstCell);
    auto last = ParseArea(lastCell);
    const std::string label = std::string(firstCell) + ":" + std::string(lastCell);
    // The search for a colon refuses "A1:A1", which covers one cell but is written as a range.
    if (!first || first->cellCount() != 1 || firstCell.find(':') != std::string_view::npos)
        state_->fail(label, "\"" + std::string(firstCell) + "\" is not a cell address");
    if (!last || last->cellCount() != 1 || lastCell.find(':') != std::string_view::npos)
        state_->fail(label, "\"" + std::string(lastCell) + "\" is not a cell address");
    // The two cells may be any opposite corners: "C5" and "A2" give A2:C5.
    CellArea joined{std::min(first->firstRow, last->firstRow), std::min(first->firstColumn, last->firstColumn),
                    std::max(first->firstRow, last->firstRow), std::max(first->firstColumn, last->firstColumn)};
    return Range(*state_, joined, AreaName(joined));
}

Range Worksheet::cell(int row, int column) { return area(CellArea{row, column, row, column}); }

Range Worksheet::area(const CellArea& a) {
    // Rows and columns count from 1. An area with its corners reversed is refused here, not
    // swapped.
    const bool inside = a.firstRow >= 1 && a.firstColumn >= 1 && a.lastRow <= kMaxSheetRows &&
                        a.lastColumn <= kMaxSheetColumns && a.firstRow <= a.lastRow && a.firstColumn <= a.lastColumn;
    if (!inside) {
        const std::string label = "(" + std::to_string(a.firstRow) + ", " + std::to_string(a.firstColumn) + ")" +
                                  (a.cellCount() == 1 ? std::string()
                                                      : " to (" + std::to_string(a.lastRow) + ", " +
                                                            std::to_string(a.lastColumn) + ")");
        state_->fail(label, "this is not a range of cells within the sheet");
    }
    return Range(*state_, a, AreaName(a));
}

// The answer is also false for a name that exists but belongs to another sheet, points to one, or
// stands for something other than a plain range.
bool Worksheet::hasName(std::string_view name) const { return LookUpName(*state_, name).found != nullptr; }

// --- Range ----------------------------------------------------------------------

const std::string& Range::sheetName() const { return sheet_->name; }

Range Range::resized(int rows, int columns) const {
    // The sums are made in long long so that a huge count reaches the limit test below instead of
    // overflowing int. A5 resized to 3 rows and 2 columns ends at row 5 + 3 - 1 = 7 and column 1 +
    // 2 - 1 = 2, which is A5:B7.
    const long long lastRow = static_cast<long long>(area_.firstRow) + rows - 1;
    const long long lastColumn = static_cast<long long>(area_.firstColumn) + columns - 1;
    if (rows < 1 || columns < 1 || lastRow > kMaxSheetRows || lastColumn > kMaxSheetColumns)
        sheet_->fail(label_, "cannot be resized to " + std::to_string(rows) + " rows and " + std::to_string(columns) +
                                 " columns");
    // The copy keeps the old label, so a later error names the range as it was first asked for,
    // not its new extent.
    Range result(*this);
    result.area_.lastRow = static_cast<int>(lastRow);
    result.area_.lastColumn = static_cast<int>(lastColumn);
    return result;
}

CellArray Range::value() const {
    // The limit counts the cells of the area, empty ones included, and is tested before anything
    // is read.
    if (area_.cellCount() > sheet_->book.limits.maxRangeCells)
        sheet_->fail(label_, "covers " + std::to_string(area_.cellCount()) + " cells; at most " +
                                 std::to_string(sheet_->book.limits.maxRangeCells) + " are read at once");
    return sheet_->read(area_, label_);
}

// Guards the single-value readers, which look only at element (1, 1) and would otherwise silently
// ignore the rest of a larger range.
void Range::requireSingleCell() const {
    if (area_.cellCount() != 1)
        sheet_->fail(label_, "is a range of " + std::to_string(rows()) + " rows and " + std::to_string(columns()) +
                                 " columns, where a single cell is expected");
}

CellValue Range::cellValue() const {
    requireSingleCell();
    return sheet_->read(area_, label_)(1, 1);
}

double Range::number() const {
    requireSingleCell();
    return sheet_->read(area_, label_).number(1, 1);
}

int Range::integer() const {
    requireSingleCell();
    return sheet_->read(area_, label_).integer(1, 1);
}

std::string Range::text() const { return cellValue().displayText(); }

void Range::setValue(const CellValue& value) {
    // One value can be aimed at an area of any size, so the limit is tested here. The overload for
    // arrays does without it, as its target is no larger than the array the caller already holds.
    if (area_.cellCount() > sheet_->book.limits.maxRangeCells)
        sheet_->fail(label_, "covers " + std::to_string(area_.cellCount()) + " cells; at most " +
                                 std::to_string(sheet_->book.limits.maxRangeCells) + " are written at once");
    sheet_->write(area_, label_, detail::CellSource(value));
}

void Range::setValue(const CellArray& values) {
    // Only the overlap is written, from the top left corner. A range of 10 rows and 3 columns
    // given an array of 4 rows and 5 columns takes 4 x 3 values; its other cells are not touched
    // and the array's last two columns are not used.
    const int rows = std::min(area_.rows(), values.rows());
    const int columns = std::min(area_.columns(), values.columns());
    if (rows == 0 || columns == 0) return;
    const CellArea target{area_.firstRow, area_.firstColumn, area_.firstRow + rows - 1,
                          area_.firstColumn + columns - 1};
    sheet_->write(target, label_, detail::CellSource(values));
}

void Range::clearContents() { sheet_->clear(area_, label_); }

// --- Workbook -------------------------------------------------------------------

Workbook::Workbook(fs::path file, WorkbookLimits limits)
    : state_(std::make_unique<detail::WorkbookState>(std::move(file), limits)) {}

// Defined here because destroying the unique_ptr needs the complete WorkbookState, which this file
// includes.
Workbook::~Workbook() = default;
// A move hands over the pointer and leaves the state at its address, so the sheets, which were
// built with a reference to it, stay valid. The workbook moved from has no state left and can only
// be assigned to or destroyed.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

const fs::path& Workbook::path() const { return state_->file; }

std::vector<std::string> Workbook::sheetNames() const {
    std::vector<std::string> names;
    for (const auto& sheet : state_->sheets())
        if (sheet->isWorksheet) names.push_back(sheet->name);
    return names;
}

// A chart sheet counts as absent here although its name is taken: addSheet with that name still
// fails, because it asks findSheet alone.
bool Workbook::hasSheet(std::string_view name) const {
    const detail::SheetState* sheet = state_->findSheet(name);
    return sheet && sheet->isWorksheet;
}

Worksheet& Workbook::sheet(std::string_view name) {
    detail::SheetState* sheet = state_->findSheet(name);
    // The two errors are kept apart so that a chart sheet is reported as the wrong kind of sheet,
    // not as missing.
    if (!sheet) throw SheetError(state_->file, std::string(name), "there is no worksheet of that name");
    if (!sheet->isWorksheet)
        throw SheetError(state_->file, sheet->name,
                         sheet->type == "chartsheet" ? "is a chart sheet, not a worksheet" : "is not a worksheet");
    // Must run before the handle is given out, because ranges made from it read and write the
    // sheet's state directly.
    sheet->ensureLoaded();
    return sheet->handle;
}

Worksheet& Workbook::addSheet(std::string_view name) { return state_->addWorksheet(std::string(name)).handle; }

Worksheet& Workbook::addSheet(std::string_view name, const std::string& drawing,
                              const std::vector<std::string>& charts) {
    return state_->addWorksheet(std::string(name), drawing, charts).handle;
}

bool Workbook::isModified() const { return state_->modified; }

std::vector<std::string> Workbook::partNames() const { return state_->partNames(); }

std::string Workbook::part(const std::string& name) const {
    const std::string entry = state_->storedName(name);
    // A text set by replacePart or addPart takes precedence over the one in the archive, so a
    // caller reads back what a save would write for it.
    if (auto it = state_->replacedParts.find(entry); it != state_->replacedParts.end()) return it->second;
    return state_->readXmlPart(name);
}

void Workbook::replacePart(const std::string& name, std::string bytes) {
    const std::string entry = state_->storedName(name);
    // Only existing parts can be replaced; an unknown name is refused here and does not create a
    // new part.
    if (entry.empty()) throw std::invalid_argument("the workbook has no part \"" + name + "\" to replace");
    if (state_->writesItself(entry))
        throw std::invalid_argument("part \"" + name + "\" is written by the workbook itself");
    state_->replacedParts[entry] = std::move(bytes);
    state_->modified = true;
}

void Workbook::save() { state_->saveTo(state_->file); }

void Workbook::saveAs(const fs::path& target) {
    // The path changes only after the write has succeeded. If saveTo throws, the workbook keeps
    // its old path and a later save still goes there.
    state_->saveTo(target);
    state_->file = target;
}

}  // namespace pkavra
