/*
 * Reads XML in one forward pass over text held in memory, without building a tree. XmlScanner
 * finds one tag after another and passes over comments, CDATA sections and declarations; its
 * position moves only forward, and malformed markup raises XmlSyntaxError with an offset. It does
 * not match start tags with end tags: XmlNesting does that from the tags it is fed, in document
 * order, with finish called last. XmlChildren walks the direct children of an element's content,
 * and the text functions decode references when a value is asked for.
 */
#include "WorkbookScan.h"

#include <cstdint>

#include "WorkbookXml.h"

namespace pkavra::detail {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Name characters as XML parsers accept them in practice: ASCII letters,
// digits and "_:-.", and every byte of a multi-byte UTF-8 character.
bool IsNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// at must not lie beyond the end of text: the subtraction is unsigned and would wrap round.
bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// The reference at text[at] ("&amp;", "&#65;", "&#x41;"): appends what it
// stands for and returns its length, or 0 when it is none (the "&" then
// stands for itself, as lenient parsers read it).
std::size_t AppendReference(std::string& out, std::string_view text, std::size_t at) {
    const std::size_t semicolon = text.find(';', at + 1);
    if (semicolon == std::string_view::npos || semicolon - at > 12) return 0;
    const std::string_view body = text.substr(at + 1, semicolon - at - 1);
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [name, c] : kEntities)
        if (body == name) {
            out += c;
            return body.size() + 2;
        }
    if (body.size() < 2 || body[0] != '#') return 0;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    std::uint32_t cp = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return 0;
        // For &#x41; the digits give 4, then 4 * 16 + 1 = 65, the letter A. The limit is checked
        // after every digit, so cp stays far below what 32 bits can hold.
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        if (cp > 0x10FFFF) return 0;
    }
    if (cp == 0) return 0;
    AppendUtf8(out, cp);
    return body.size() + 2;
}

// Text with its references replaced and line breaks normalised ("\r\n" and
// "\r" to "\n"); in attribute values every tab and line break is a space.
void AppendDecoded(std::string& out, std::string_view text, bool attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            if (const std::size_t n = AppendReference(out, text, i); n > 0) {
                // The loop adds one more itself. What was appended is not read again, so &amp;lt;
                // ends up as the text &lt; and a line break written as &#10; stays one even in an
                // attribute.
                i += n - 1;
                continue;
            }
        } else if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += attribute ? ' ' : '\n';
            continue;
        } else if (attribute && (c == '\n' || c == '\t')) {
            out += ' ';
            continue;
        }
        out += c;
    }
}

}  // namespace

// --- the scanner -------------------------------------------------------------------

// Steps over the comment, CDATA section, processing instruction or
// declaration that starts at text_[lt].
void XmlScanner::skipConstruct(std::size_t lt) {
    auto skipTo = [&](std::size_t from, std::string_view close, const char* what) {
        const std::size_t end = text_.find(close, from);
        if (end == std::string_view::npos) throw XmlSyntaxError(std::string("Error parsing ") + what, lt);
        pos_ = end + close.size();
    };
    if (StartsWith(text_, lt, "<!--")) return skipTo(lt + 4, "-->", "comment");
    if (StartsWith(text_, lt, "<![CDATA[")) return skipTo(lt + 9, "]]>", "CDATA section");
    if (StartsWith(text_, lt, "<?")) return skipTo(lt + 2, "?>", "document declaration/processing instruction");
    // A declaration (<!DOCTYPE ...>), with its internal subset in brackets.
    int brackets = 0;
    // Quoted text is jumped over and brackets are counted, so neither a > inside quotes nor the
    // one ending an inner declaration closes the outer one.
    for (std::size_t i = lt + 2; i < text_.size(); ++i) {
        const char c = text_[i];
        if (c == '"' || c == '\'') {
            i = text_.find(c, i + 1);
            // Without this break the ++i would wrap npos round to 0 and the scan would start again
            // from the top.
            if (i == std::string_view::npos) break;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            pos_ = i + 1;
            return;
        }
    }
    throw XmlSyntaxError("Error parsing document type declaration", lt);
}

bool XmlScanner::next(XmlTag& tag) {
    for (;;) {
        const std::size_t lt = text_.find('<', pos_);
        if (lt == std::string_view::npos) {
            pos_ = text_.size();
            return false;
        }
        if (lt + 1 >= text_.size()) throw XmlSyntaxError("Unrecognized tag", lt);
        const char first = text_[lt + 1];
        if (first == '!' || first == '?') {
            skipConstruct(lt);
            continue;
        }
        std::size_t i = lt + 1;
        const bool closing = first == '/';
        if (closing) ++i;
        if (i >= text_.size() || !IsNameStart(text_[i]))
            throw XmlSyntaxError(closing ? "Error parsing end element tag" : "Unrecognized tag", lt);
        const std::size_t nameStart = i;
        while (i < text_.size() && IsNameChar(text_[i])) ++i;
        tag.name = text_.substr(nameStart, i - nameStart);
        tag.begin = lt;
        if (closing) {
            while (i < text_.size() && IsSpace(text_[i])) ++i;
            if (i >= text_.size() || text_[i] != '>') throw XmlSyntaxError("Error parsing end element tag", lt);
            tag.kind = XmlTag::Kind::End;
            tag.attributes = {};
            tag.end = pos_ = i + 1;
            return true;
        }
        const std::size_t attributesStart = i;
        for (;;) {
            // Remembers where the last value ended: if no space follows it, the next attribute is
            // refused, as in a="1"b="2".
            const std::size_t beforeSpace = i;
            while (i < text_.size() && IsSpace(text_[i])) ++i;
            if (i >= text_.size()) throw XmlSyntaxError("Error parsing start element tag", lt);
            if (text_[i] == '>' || text_[i] == '/') {
                const bool empty = text_[i] == '/';
                if (empty && (i + 1 >= text_.size() || text_[i + 1] != '>'))
                    throw XmlSyntaxError("Error parsing start element tag", lt);
                tag.kind = empty ? XmlTag::Kind::Empty : XmlTag::Kind::Start;
                // The slice keeps its outer spaces: with r="A1" and a space before the closing
                // slash, it has a space at each end. tag.end is one past the >, so for a start tag
                // it is also where the element's content begins.
                tag.attributes = text_.substr(attributesStart, i - attributesStart);
                tag.end = pos_ = i + (empty ? 2 : 1);
                return true;
            }
            // An attribute: a space, its name, "=", a quoted value.
            if (i == beforeSpace || !IsNameStart(text_[i])) throw XmlSyntaxError("Error parsing attribute", i);
            while (i < text_.size() && IsNameChar(text_[i])) ++i;
            while (i < text_.size() && IsSpace(text_[i])) ++i;
            if (i >= text_.size() || text_[i] != '=') throw XmlSyntaxError("Attribute is missing its value", i);
            ++i;
            while (i < text_.size() && IsSpace(text_[i])) ++i;
            if (i >= text_.size() || (text_[i] != '"' && text_[i] != '\''))
                throw XmlSyntaxError("Attribute value is not quoted", i);
            // The value is jumped over up to the same kind of quote, so a > or / inside it does
            // not end the tag.
            const std::size_t close = text_.find(text_[i], i + 1);
            if (close == std::string_view::npos) throw XmlSyntaxError("Error parsing attribute", i);
            i = close + 1;
        }
    }
}

// The start, the end and the empty form of an element report the same depth, with 1 for the root.
// An outer element holding one empty child gives 1, 2 and 1.
int XmlNesting::take(const XmlTag& tag) {
    switch (tag.kind) {
        case XmlTag::Kind::Start:
            if (static_cast<int>(open_.size()) >= maxDepth_)
                throw XmlSyntaxError("Elements are nested more than " + std::to_string(maxDepth_) + " deep", tag.begin);
            open_.push_back(tag.name);
            sawElement_ = true;
            return static_cast<int>(open_.size());
        case XmlTag::Kind::Empty:
            sawElement_ = true;
            return static_cast<int>(open_.size()) + 1;
        case XmlTag::Kind::End:
            break;
    }
    if (open_.empty() || open_.back() != tag.name) throw XmlSyntaxError("Start-end tags mismatch", tag.begin);
    open_.pop_back();
    return static_cast<int>(open_.size()) + 1;
}

void XmlNesting::finish(std::size_t end) const {
    // To be called after the last tag has been taken. An element still open, or no element at all,
    // is an error here because take cannot notice either.
    if (!open_.empty()) throw XmlSyntaxError("Start-end tags mismatch", end);
    if (!sawElement_) throw XmlSyntaxError("No document element found", end);
}

// Expects the start tag to have been read already, hence the depth of 1. Tags are counted and
// names are not compared; on return the scanner stands just behind the end tag found.
std::optional<XmlTag> EndOfElement(XmlScanner& scanner) {
    int depth = 1;
    XmlTag inner;
    while (scanner.next(inner)) {
        if (inner.kind == XmlTag::Kind::Start) ++depth;
        if (inner.kind == XmlTag::Kind::End && --depth == 0) return inner;
    }
    return std::nullopt;
}

bool XmlChildren::next(XmlTag& tag, std::string_view& content) {
    // The end tags of children are consumed by EndOfElement, so one met here closes the parent.
    // Stop calling after false, since the scanner has then moved past that tag.
    if (!scanner_.next(tag) || tag.kind == XmlTag::Kind::End) return false;  // the end of the content
    content = {};
    if (tag.kind == XmlTag::Kind::Start) {
        const std::optional<XmlTag> end = EndOfElement(scanner_);
        content = content_.substr(tag.end, (end ? end->begin : content_.size()) - tag.end);
    }
    return true;
}

// --- attributes and text -----------------------------------------------------------

std::optional<std::string_view> RawAttribute(std::string_view attributes, std::string_view name) {
    std::size_t i = 0;
    const std::size_t n = attributes.size();
    while (i < n) {
        while (i < n && IsSpace(attributes[i])) ++i;
        const std::size_t nameStart = i;
        while (i < n && attributes[i] != '=' && !IsSpace(attributes[i])) ++i;
        const std::string_view found = attributes.substr(nameStart, i - nameStart);
        while (i < n && attributes[i] != '"' && attributes[i] != '\'') ++i;
        if (i >= n) return std::nullopt;
        const std::size_t close = attributes.find(attributes[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        // Values are stepped over whole, so a name that occurs inside another value is not found.
        // The whole name is compared, prefix included: asking for id does not find r:id. The
        // result is a view into attributes, still undecoded.
        if (found == name) return attributes.substr(i + 1, close - i - 1);
        i = close + 1;
    }
    return std::nullopt;
}

std::string AttributeValue(std::string_view raw) {
    if (raw.find_first_of("&\t\n\r") == std::string_view::npos) return std::string(raw);
    std::string out;
    AppendDecoded(out, raw, true);
    return out;
}

std::string AttributeValue(std::string_view attributes, std::string_view name) {
    const auto raw = RawAttribute(attributes, name);
    // A missing attribute and an empty one both give an empty string; RawAttribute tells them
    // apart.
    return raw ? AttributeValue(*raw) : std::string();
}

void AppendCharacterData(std::string& out, std::string_view content) {
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t lt = content.find('<', pos);
        // Text inside nested elements is kept and only their tags drop out: ab, an element holding
        // c, a comment, then d gives abcd.
        AppendDecoded(out, content.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos), false);
        if (lt == std::string_view::npos) return;
        std::size_t end = std::string_view::npos;
        if (StartsWith(content, lt, "<![CDATA[")) {
            end = content.find("]]>", lt + 9);
            const std::string_view data =
                content.substr(lt + 9, end == std::string_view::npos ? std::string_view::npos : end - lt - 9);
            // CDATA content is literal, so an &amp; in it stays five characters long; only line
            // breaks are normalised.
            for (std::size_t i = 0; i < data.size(); ++i) {
                if (data[i] == '\r') {
                    if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
                    out += '\n';
                } else {
                    out += data[i];
                }
            }
            end = end == std::string_view::npos ? end : end + 3;
        } else if (StartsWith(content, lt, "<!--")) {
            end = content.find("-->", lt + 4);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (StartsWith(content, lt, "<?")) {
            end = content.find("?>", lt + 2);
            end = end == std::string_view::npos ? end : end + 2;
        } else {
            // The scanner finds where the tag ends, as a > may stand inside an attribute value. It
            // throws if the tag is malformed.
            XmlScanner scanner(content, lt);
            XmlTag tag;
            end = scanner.next(tag) ? tag.end : std::string_view::npos;
        }
        if (end == std::string_view::npos) return;
        pos = end;
    }
}

std::string RichTextOf(std::string_view content) {
    std::string text;
    XmlChildren children(content);
    XmlTag tag;
    std::string_view inner;
    while (children.next(tag, inner)) {
        // Text counts only when a t stands directly in the content or in an r; other children are
        // passed over with all they hold. Two runs holding Ab and c give Abc.
        const std::string_view name = LocalName(tag.name);
        if (name == "t") {
            AppendCharacterData(text, inner);
        } else if (name == "r") {
            XmlChildren run(inner);
            XmlTag t;
            std::string_view runText;
            while (run.next(t, runText))
                if (LocalName(t.name) == "t") AppendCharacterData(text, runText);
        }
    }
    return DecodeEscapes(text);
}

bool IsUtf8Xml(std::string_view xml) {
    // Past the end this gives 0x100, which equals no byte, so texts of zero or one byte need no
    // checks of their own.
    const auto byte = [&](std::size_t i) { return i < xml.size() ? static_cast<unsigned char>(xml[i]) : 0x100u; };
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return true;
    // Byte order marks of UTF-16, or a zero among the first two bytes, mean two or four bytes per
    // character.
    if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE) || byte(0) == 0 || byte(1) == 0)
        return false;
    if (!xml.starts_with("<?xml")) return true;
    // If the closing ?> is missing the count becomes huge and substr takes the rest. No encoding
    // given counts as UTF-8, and the name is compared in lower case.
    const std::string_view declaration = xml.substr(5, xml.find("?>") - 5);
    std::string encoding = AttributeValue(declaration, "encoding");
    for (char& c : encoding)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return encoding.empty() || encoding == "utf-8" || encoding == "utf8";
}

}  // namespace pkavra::detail
