// A lean reader of XML markup for the workbook layer's large parts (internal).
//
// Worksheets and the shared strings can hold hundreds of megabytes of XML. A
// document tree of such a part takes more than ten times its size, so these
// parts are kept as their text and read with the scanner below, which walks
// the tags in place and allocates nothing by the size of what it reads.
// Element names are qualified ("x:row"); callers compare LocalName.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pkavra::detail {

// Markup that is not well-formed: what is wrong, and the byte it was found at.
class XmlSyntaxError : public std::runtime_error {
public:
    XmlSyntaxError(std::string description, std::size_t offset)
        : std::runtime_error(std::move(description)), offset_(offset) {}
    std::size_t offset() const noexcept { return offset_; }

private:
    std::size_t offset_;
};

struct XmlTag {
    enum class Kind { Start, End, Empty };  // <a>, </a>, <a/>
    Kind kind = Kind::Start;
    std::string_view name;        // qualified
    std::string_view attributes;  // the text between the name and ">" or "/>", undecoded
    std::size_t begin = 0;        // offset of its "<"
    std::size_t end = 0;          // offset after its ">"
};

class XmlScanner {
public:
    // Scans `text` from `position`, which must lie outside any tag, comment
    // or similar construct.
    explicit XmlScanner(std::string_view text, std::size_t position = 0) : text_(text), pos_(position) {}

    // Moves to the next start, end or empty-element tag, stepping over
    // character data, comments, CDATA sections, processing instructions and
    // declarations; false at the end of the text. Throws XmlSyntaxError for
    // a tag or construct that is not well-formed (nesting is not checked here).
    bool next(XmlTag& tag);
    std::size_t position() const { return pos_; }

private:
    void skipConstruct(std::size_t lt);
    std::string_view text_;
    std::size_t pos_;
};

// Checks what the scanner does not: that elements close in the order they
// were opened, at most `maxDepth` deep (a bound on what the check holds).
class XmlNesting {
public:
    explicit XmlNesting(int maxDepth) : maxDepth_(maxDepth) {}
    // Takes the next tag; returns the depth of its element (1 for the root).
    // Throws XmlSyntaxError.
    int take(const XmlTag& tag);
    // Throws XmlSyntaxError when an element is still open or there was none.
    void finish(std::size_t end) const;

private:
    int maxDepth_;
    bool sawElement_ = false;
    std::vector<std::string_view> open_;
};

// Moves the scanner past the end of the element whose start tag it has just
// read; returns the end tag, or nullopt when the text ends first.
std::optional<XmlTag> EndOfElement(XmlScanner& scanner);

// The elements directly inside an element's content, one after another.
class XmlChildren {
public:
    explicit XmlChildren(std::string_view content) : content_(content), scanner_(content) {}
    // The next child's start tag and its content (empty for <a/>); false at the end.
    bool next(XmlTag& tag, std::string_view& content);

private:
    std::string_view content_;
    XmlScanner scanner_;
};

// The raw value of the attribute of that qualified name in a tag's attribute
// text, or nullopt.
std::optional<std::string_view> RawAttribute(std::string_view attributes, std::string_view name);
// An attribute's value as the XML means it: references to characters and the
// predefined entities replaced, tabs and line breaks as spaces.
std::string AttributeValue(std::string_view raw);
// The same, for an attribute that may be missing ("" then).
std::string AttributeValue(std::string_view attributes, std::string_view name);

// Appends the character data of an element's content: text with its
// references replaced and line breaks normalised, and CDATA sections as they
// are; comments, processing instructions and the tags of nested elements are
// left out.
void AppendCharacterData(std::string& out, std::string_view content);

// Text of the content of a <si> or <is> element: its <t>, or the <t> of its
// runs joined; phonetic runs are left out. Escapes "_xHHHH_" are decoded.
std::string RichTextOf(std::string_view content);

// False when the part is in another encoding than UTF-8, as its byte order
// mark, its first bytes or its declaration say.
bool IsUtf8Xml(std::string_view xml);

}  // namespace pkavra::detail
