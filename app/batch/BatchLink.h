// A plan's link: a cell whose value in each run follows from other cells by
// a small arithmetic expression, such as "0.9 - Harvest[1,2]" or
// "(1 - LandUse[1,2]) * 0.5".
//
// The grammar is deliberately small, and nothing in it can do more than
// compute a number:
//   expression := term (("+" | "-") term)*
//   term       := factor (("*" | "/") factor)*
//   factor     := number | cell | "(" expression ")" | "-" factor
//   cell       := a parameter's name as a plan writes it: Range, Range[row]
//                 or Range[row,column]
// Numbers are decimal (1, 0.5, 2e-3). An expression is at most 200
// characters long with at most 16 levels of parentheses. Division by zero
// gives an infinite value, which the run's check of the limits refuses.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pkavra {

class LinkExpression {
public:
    // std::invalid_argument with a message naming what is wrong and where.
    static LinkExpression Parse(std::string_view text);

    // The cells the expression reads, each once, in the order of first use.
    const std::vector<std::string>& Cells() const { return cells_; }
    // The value, given the cells' values in the order of Cells().
    double Evaluate(std::span<const double> cells) const;

    static constexpr std::size_t kMaxLength = 200;
    static constexpr int kMaxDepth = 16;

private:
    struct Op {
        enum Kind { Number, Cell, Add, Subtract, Multiply, Divide, Negate } Type;
        double Value = 0;
        std::size_t Index = 0;
    };
    friend class LinkParser;
    std::vector<Op> ops_;  // postfix
    std::vector<std::string> cells_;
};

}  // namespace pkavra
