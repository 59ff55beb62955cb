/*
 * Turns a link's text into a postfix list of operations and computes its value from the cells'
 * values. The parser passes over the text from left to right with one method per grammar level,
 * and each method emits its operands before their operator, so "a - b * c" becomes a, b, c, *, -.
 * Evaluate replays that list on a fixed stack and depends on the parser having refused malformed
 * text. Failures leave through Fail as std::invalid_argument.
 */
#include "BatchLink.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace pkavra {

// Recursive descent over the text, writing the operations in postfix order.
class LinkParser {
public:
    explicit LinkParser(std::string_view text) : text_(text) {}

    // Moves the result out at the end, so a parser serves for one call.
    LinkExpression Parse() {
        if (text_.size() > LinkExpression::kMaxLength)
            Fail("is longer than " + std::to_string(LinkExpression::kMaxLength) + " characters");
        Expression(0);
        Space();
        // Expression returns at the first character that continues nothing, without an error, so
        // leftovers such as the "2" in "A 2" or a stray ")" are caught here.
        if (at_ != text_.size()) Fail("has \"" + std::string(text_.substr(at_, 1)) + "\" where an operator (+ - * /) or the end was due");
        if (out_.ops_.empty()) Fail("is empty");
        return std::move(out_);
    }

private:
    using Op = LinkExpression::Op;

    // at_ counts from 0 and the message from 1; at the end of the text there is no character to
    // point at, so the place is left out.
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::invalid_argument("the link \"" + std::string(text_) + "\" " + what +
                                    (at_ < text_.size() ? " (at character " + std::to_string(at_ + 1) + ")" : ""));
    }

    void Space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    // Consumes the character only on a match, so callers can try one operator after another.
    bool Take(char c) {
        Space();
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }

    // The loop makes operators of one level group from the left: "5 - 2 - 1" emits 5, 2, -, 1, -
    // and gives 2, not 4.
    void Expression(int depth) {
        Term(depth);
        for (;;) {
            if (Take('+')) Term(depth), Emit(Op::Add);
            else if (Take('-')) Term(depth), Emit(Op::Subtract);
            else return;
        }
    }

    void Term(int depth) {
        Factor(depth);
        for (;;) {
            if (Take('*')) Factor(depth), Emit(Op::Multiply);
            else if (Take('/')) Factor(depth), Emit(Op::Divide);
            else return;
        }
    }

    void Factor(int depth) {
        // Parentheses and unary minus both add a level, so this bounds the recursion for "((((" as
        // well as "----".
        if (depth > LinkExpression::kMaxDepth) Fail("nests deeper than " + std::to_string(LinkExpression::kMaxDepth) + " levels");
        Space();
        if (Take('(')) {
            Expression(depth + 1);
            if (!Take(')')) Fail("misses a \")\"");
        } else if (Take('-')) {
            Factor(depth + 1);
            Emit(Op::Negate);
        } else if (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) {
            Number();
        } else if (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) {
            Cell();
        } else {
            Fail(at_ < text_.size() ? "has \"" + std::string(text_.substr(at_, 1)) + "\" where a number, a cell or \"(\" was due"
                                    : "ends where a number, a cell or \"(\" was due");
        }
    }

    void Number() {
        double v = 0;
        // from_chars ignores the locale and takes the longest number it can: "1.2.3" reads 1.2 and
        // leaves ".3" for Parse to refuse, and "1e999" fails as out of range.
        const auto [end, ec] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), v);
        if (ec != std::errc()) Fail("has a number that cannot be read");
        at_ = static_cast<std::size_t>(end - text_.data());
        out_.ops_.push_back({Op::Number, v, 0});
    }

    void Cell() {
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
        if (at_ < text_.size() && text_[at_] == '(')
            Fail("calls \"" + std::string(text_.substr(start, at_ - start)) +
                 "\", but a link has no functions: numbers, cells, + - * / and parentheses only");
        if (at_ < text_.size() && text_[at_] == '[') {
            const std::size_t close = text_.find(']', at_);
            if (close == std::string_view::npos) Fail("misses a \"]\"");
            at_ = close + 1;
        }
        std::string name;
        // Spaces go, so "H[1, 2]" and "H[1,2]" share one entry in cells_.
        for (char c : text_.substr(start, at_ - start))
            if (c != ' ') name += c;
        const auto found = std::find(out_.cells_.begin(), out_.cells_.end(), name);
        // For a new name this is the old size, which is where the push_back below puts it.
        const auto index = static_cast<std::size_t>(found - out_.cells_.begin());
        if (found == out_.cells_.end()) out_.cells_.push_back(name);
        out_.ops_.push_back({Op::Cell, 0, index});
    }

    void Emit(Op::Kind kind) { out_.ops_.push_back({kind, 0, 0}); }

    std::string_view text_;
    std::size_t at_ = 0;
    LinkExpression out_;
};

LinkExpression LinkExpression::Parse(std::string_view text) { return LinkParser(text).Parse(); }

double LinkExpression::Evaluate(std::span<const double> cells) const {
    double stack[kMaxLength];  // each operand takes a character or more
    std::size_t top = 0;
    for (const Op& op : ops_) {
        switch (op.Type) {
            case Op::Number: stack[top++] = op.Value; break;
            case Op::Cell: stack[top++] = cells[op.Index]; break;
            case Op::Negate: stack[top - 1] = -stack[top - 1]; break;
            default: {
                // The right operand was pushed last, so it comes off first; the result replaces
                // the left one. For "0.9 - H[1,2]" with 0.3 the stack goes 0.9, 0.3, then 0.6.
                const double b = stack[--top], a = stack[top - 1];
                stack[top - 1] = op.Type == Op::Add        ? a + b
                                 : op.Type == Op::Subtract ? a - b
                                 : op.Type == Op::Multiply ? a * b
                                                           : a / b;
            }
        }
    }
    return stack[0];
}

}  // namespace pkavra
