/*
 * Reads workbook parts into pugixml trees, writes them back as UTF-8 bytes, and translates cell
 * text to and from its stored form. The tree helpers build on LocalName, which strips a namespace
 * prefix. ConvertToUtf8 chains ParseXml and SerializeXml, so a part in another encoding makes one
 * pass through a tree. On the text side, EncodeText and DecodeEscapes share EscapeAt, so both
 * agree on what counts as an escape. The functions keep no state between calls.
 */
#include "WorkbookXml.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "WorkbookErrors.h"
#include "WorkbookScan.h"
#include "WorkbookZip.h"

namespace pkavra::detail {

namespace {

// By default pugixml drops declarations, comments, processing instructions and whitespace-only
// text, which would then be lost on saving. Because they are kept here, a node's children are not
// all elements, and code that walks them has to check the type, as Is does.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata |
                                   pugi::parse_comments | pugi::parse_pi;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "_xHHHH_" at text[i]: the code unit, or -1.
long EscapeAt(std::string_view text, std::size_t i) {
    // The length test comes first because the form takes exactly seven characters, up to text[i +
    // 6]. It also lets DecodeEscapes ask at the very end of the text, where the answer is -1.
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
    long value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = HexValue(text[k]);
        if (h < 0) return -1;
        // "_x000D_" gives 0, 0, 0, 13. Four digits reach at most 0xFFFF, and 0 is a valid result,
        // so callers test for a negative value.
        value = value * 16 + h;
    }
    return value;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when invalid.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, std::uint32_t& cp) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and fail
    // the comparisons below. The caller ensures that i lies inside the text.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t length = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) cannot start a sequence, nor can 0xF8 and above.
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
        // 0xE9.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong. Surrogates and values past 0x10FFFF are no
    // characters. On failure cp may hold a partial value, so it counts only when the length is not
    // 0.
    static constexpr std::uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// pugixml hands over its output in chunks, which are appended in order.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

// The range is not checked here: the caller keeps out surrogates and values above 0x10FFFF, as
// DecodeEscapes does by substituting U+FFFD. U+20AC takes the three-byte branch and gives E2 82
// AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The result is a view into the argument and lives no longer than it does.
std::string_view LocalName(std::string_view qualifiedName) {
    const std::size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

// The type is tested because a processing instruction has a name too. An empty node is no element,
// so it gives false.
bool Is(const pugi::xml_node& node, std::string_view localName) {
    return node.type() == pugi::node_element && LocalName(node) == localName;
}

// Looks at direct children only. An empty parent has no children, so calls can be nested without
// testing each step.
pugi::xml_node Child(const pugi::xml_node& parent, std::string_view localName) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (Is(child, localName)) return child;
    return {};
}

pugi::xml_node NewChild(pugi::xml_node parent, std::string_view localName, pugi::xml_node before) {
    const std::string_view parentName = parent.name();
    const std::size_t colon = parentName.find(':');
    // The colon is kept with the prefix: under "x:sheetData" a new "row" becomes "x:row".
    std::string name = colon == std::string_view::npos ? std::string() : std::string(parentName.substr(0, colon + 1));
    name += localName;
    pugi::xml_node node = before ? parent.insert_child_before(pugi::node_element, before)
                                 : parent.append_child(pugi::node_element);
    node.set_name(name.c_str());
    return node;
}

pugi::xml_attribute RelationshipId(const pugi::xml_node& node) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        // An "id" without a prefix is a different attribute and is passed over.
        if (name.find(':') != std::string_view::npos && LocalName(name) == "id") return a;
    }
    return {};
}

void ParseXml(pugi::xml_document& doc, const std::string& data, const std::filesystem::path& file,
              const std::string& part) {
    const pugi::xml_parse_result result = doc.load_buffer(data.data(), data.size(), kParseOptions);
    // Tested before the general failure, so that a lack of memory is not reported as a damaged
    // file.
    if (result.status == pugi::status_out_of_memory)
        throw WorkbookError(file, "is too large: part \"" + part + "\" (" + ByteCount(data.size()) +
                                      " of XML) needs more memory than there is to be read");
    if (!result)
        throw WorkbookError(file, "is damaged: part \"" + part + "\" is not well-formed XML (" +
                                      result.description() + " at byte " + std::to_string(result.offset) + ")");
    if (!doc.document_element())
        throw WorkbookError(file, "is damaged: part \"" + part + "\" holds no XML element");
}

void ConvertToUtf8(std::string& xml, const std::filesystem::path& file, const std::string& part,
                   std::uint64_t maxBytes) {
    if (IsUtf8Xml(xml)) return;
    // The limit concerns only parts that need the tree, and it counts the bytes before conversion.
    if (xml.size() > maxBytes)
        throw WorkbookError(file, "is too large: part \"" + part + "\", which is not in UTF-8, holds " +
                                      ByteCount(xml.size()) + " of XML; at most " + ByteCount(maxBytes) +
                                      " of such a part are read");
    pugi::xml_document doc;
    ParseXml(doc, xml, file, part);
    // Assigned only once parsing has succeeded; when ParseXml throws, the caller's text is
    // unchanged.
    xml = SerializeXml(doc);
}

std::string SerializeXml(const pugi::xml_document& doc) {
    // The document is written as UTF-8 whatever it was read as; its
    // declaration must say so.
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_declaration) continue;
        // Node handles point into the tree, so this edits the caller's document although doc is
        // const. A declaration without an encoding is left alone, since XML then assumes UTF-8.
        pugi::xml_attribute encoding = node.attribute("encoding");
        if (encoding && std::strcmp(encoding.value(), "UTF-8") != 0 && std::strcmp(encoding.value(), "utf-8") != 0)
            encoding.set_value("UTF-8");
    }
    StringWriter writer;
    // The flag only keeps pugixml from adding a declaration of its own; one present in the tree is
    // still written.
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(writer.out);
}

std::string SerializeNode(const pugi::xml_node& node) {
    StringWriter writer;
    node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(writer.out);
}

std::string DecodeEscapes(std::string_view text) {
    if (text.find("_x") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        long unit = EscapeAt(text, i);
        if (unit < 0) {
            // Copying byte by byte is fine for UTF-8, as the byte of an underscore never occurs
            // inside a longer sequence.
            out += text[i++];
            continue;
        }
        i += 7;
        std::uint32_t cp = static_cast<std::uint32_t>(unit);
        // Characters beyond U+FFFF are stored as two escapes: "_xD83D__xDE00_" gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const long low = EscapeAt(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                i += 7;
            } else {
                // A high half without its partner. i stays behind this one escape, so whatever
                // follows is decoded on its own.
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string EncodeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t length = Utf8Sequence(text, i, cp);
        if (length == 0) {
            AppendUtf8(out, 0xFFFD);
            // Only one byte is skipped, so a valid character after a broken sequence survives: E2
            // 82 41 gives two U+FFFD and "A".
            ++i;
            continue;
        }
        // Carriage return is among the escaped characters; an XML parser would turn a raw one into
        // a line feed.
        const bool control = (cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0xFFFE || cp == 0xFFFF;
        // The literal text "_x0041_" is stored as "_x005F_x0041_"; unescaped, it would read back
        // as "A".
        if (control || (cp == '_' && EscapeAt(text, i) >= 0)) {
            // Seven characters and the terminating zero. cp is at most 0xFFFF here, so four digits
            // suffice.
            char escape[8];
            std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(cp));
            out += escape;
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::size_t Utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // A four-byte sequence is a character beyond U+FFFF and takes a surrogate pair: a text of
        // one two-byte and one four-byte character counts 3.
        units += (c & 0xF8) == 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace pkavra::detail
