// XML helpers of the workbook layer (internal).
//
// Elements are matched by their local name, so that parts written with a
// namespace prefix ("x:row") read the same as unprefixed ones; new elements
// take the prefix of their parent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace pkavra::detail {

std::string_view LocalName(std::string_view qualifiedName);
inline std::string_view LocalName(const pugi::xml_node& node) { return LocalName(node.name()); }
bool Is(const pugi::xml_node& node, std::string_view localName);

// The first child element with that local name (empty node when none).
pugi::xml_node Child(const pugi::xml_node& parent, std::string_view localName);
// A new child element named with the parent's prefix, appended or before `before`.
pugi::xml_node NewChild(pugi::xml_node parent, std::string_view localName, pugi::xml_node before = {});
// The relationship id of a node ("r:id" under whatever prefix the part uses).
pugi::xml_attribute RelationshipId(const pugi::xml_node& node);

// Parses a part; throws WorkbookError naming the file and the part when it is
// not well-formed XML. Whitespace and declarations are kept, so that an
// unchanged node is written back as it was read.
void ParseXml(pugi::xml_document& doc, const std::string& data, const std::filesystem::path& file,
              const std::string& part);
// Converts a part that is not in UTF-8 (see IsUtf8Xml) to UTF-8, through a
// tree: WorkbookError when it is larger than `maxBytes`.
void ConvertToUtf8(std::string& xml, const std::filesystem::path& file, const std::string& part,
                   std::uint64_t maxBytes);
// The document as UTF-8 bytes, without indentation added.
std::string SerializeXml(const pugi::xml_document& doc);
// One element as SerializeXml writes it.
std::string SerializeNode(const pugi::xml_node& node);
// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t codePoint);
// Decodes the "_xHHHH_" escapes by which workbooks store characters that XML
// cannot hold (control characters) and a literal "_x" ("_x005F_").
std::string DecodeEscapes(std::string_view text);
// The text as a workbook stores it: invalid UTF-8 replaced by U+FFFD, control
// characters other than tab and line feed, and the underscore that starts an
// escape-like sequence, written as "_xHHHH_".
std::string EncodeText(std::string_view text);
// The length of a UTF-8 text in UTF-16 code units, as spreadsheet cell limits count.
std::size_t Utf16Length(std::string_view text);

}  // namespace pkavra::detail
