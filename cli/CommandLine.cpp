#include "CommandLine.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <sstream>
#include <utility>

namespace pkavra::cli {

namespace {

// The help of a command: its usage line(s), its description, its options by
// group (names and value at the left, the explanation from column 24), the
// subcommands with their one-line summary, and the footer (examples, notes).
class HelpLayout : public CLI::Formatter {
public:
    HelpLayout(std::string usage, std::string arguments, std::string summary)
        : usage_(std::move(usage)), arguments_(std::move(arguments)), summary_(std::move(summary)) {
        column_width(24);
    }

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
        std::string text = usage_ + "\n" + make_description(app) + make_groups(app, mode) +
                           make_subcommands(app, mode) + make_footer(app);
        // One blank line between the parts, however CLI11 joins them.
        while (text.find("\n\n\n") != std::string::npos) text = CLI::detail::find_and_replace(text, "\n\n\n", "\n\n");
        return text;
    }
    std::string make_option_name(const CLI::Option* opt, bool positional) const override {
        return CLI::detail::find_and_replace(Formatter::make_option_name(opt, positional), ",", ", ");
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        const auto* layout = dynamic_cast<const HelpLayout*>(sub->get_formatter().get());
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_name() + " " + (layout ? layout->arguments_ : std::string()),
                                 layout ? layout->summary_ : sub->get_description(), get_column_width());
        return out.str();
    }
    std::string make_footer(const CLI::App* app) const override {
        return app->get_footer().empty() ? std::string() : "\n" + app->get_footer() + "\n";
    }

private:
    std::string usage_;
    std::string arguments_;  // what follows a subcommand's name in its parent's list ("PLAN.toml ...")
    std::string summary_;
};

// The option of `command` whose name begins CLI11's message, as in
// "--years: 1 required N missing" or, without its dashes, "quiet was given a
// disallowed flag override"; empty when none does.
std::string OptionNamedIn(const CLI::App& command, const std::string& message) {
    const auto begins = [&](const std::string& name) {
        return !name.empty() && message.starts_with(name) &&
               (message.size() == name.size() || message[name.size()] == ':' || message[name.size()] == ' ');
    };
    for (const CLI::Option* opt : command.get_options()) {
        if (begins(opt->get_name())) return opt->get_name();
        for (const std::string& longName : opt->get_lnames())
            if (begins(longName)) return "--" + longName;
    }
    return {};
}

// The command whose arguments were being read: the program or the
// subcommand chosen.
const CLI::App& CommandBeingRead(const CLI::App& program) {
    const CLI::App* at = &program;
    while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
    return *at;
}

std::string CommandName(const CLI::App& program, const CLI::App& command) {
    return &command == &program ? program.get_name() : program.get_name() + " " + command.get_name();
}

UsageError Explain(const CLI::App& program, const CLI::ParseError& e) {
    const CLI::App& command = CommandBeingRead(program);
    const std::string message = e.what();
    const std::string option = OptionNamedIn(command, message);
    UsageError error{message, CommandName(program, command)};
    if (e.get_name() == "ArgumentMismatch" && !option.empty())
        error.message = message.find("flag override") != std::string::npos ? "option '" + option + "' takes no value"
                                                                             : "option '" + option + "' needs a value";
    return error;
}

// Arguments that no option or positional of the command took.
void RefuseExtras(const CLI::App& program, const CLI::App& command) {
    const std::vector<std::string> extras = command.remaining();
    if (extras.empty()) return;
    const std::string& first = extras.front();
    const std::string name = CommandName(program, command);
    if (first.starts_with("-")) throw UsageError{"unknown option '" + first + "'", name};
    throw UsageError{"unexpected argument '" + first + "'", name};
}

std::string Shortest(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

bool ReadWholeNumber(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && text.front() != '-' && ec == std::errc() && stop == end;
}

bool ReadNumber(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    return !text.empty() && ec == std::errc() && stop == end;
}

int WholeNumberOption(std::string_view option, std::string_view text, int lo, int hi) {
    int value = 0;
    if (!ReadWholeNumber(text, value) || value < lo || value > hi)
        throw UsageError{std::string(option) + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not '" + std::string(text) + "'"};
    return value;
}

double NumberOption(std::string_view option, std::string_view text, double lo, double hi) {
    double value = 0;
    if (!ReadNumber(text, value) || !(value >= lo && value <= hi))
        throw UsageError{std::string(option) + " must be a number from " + Shortest(lo) + " to " + Shortest(hi) +
                         ", not '" + std::string(text) + "'"};
    return value;
}

void SetUpCommand(CLI::App& command, std::string usage, std::string arguments, std::string summary) {
    command.formatter(std::make_shared<HelpLayout>(std::move(usage), std::move(arguments), std::move(summary)));
    command.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Unknown arguments are refused after parsing, in this program's words.
    command.allow_extras();
}

void AddHelp(CLI::App& command, const std::string& group) {
    // Made anew, so that it comes last in its group.
    command.set_help_flag("-h,--help", "show this help and exit")->group(group);
}

std::optional<int> ParseCommandLine(CLI::App& program, int argc, const char* const* argv) {
    try {
        program.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
        return program.exit(e);
    } catch (const CLI::ParseError& e) {
        throw Explain(program, e);
    }
    const CLI::App& command = CommandBeingRead(program);
    RefuseExtras(program, program);
    if (&command != &program) {
        RefuseExtras(program, command);
        for (const CLI::Option* opt : program.get_options())
            if (opt->count() > 0)
                throw UsageError{opt->get_name() + " cannot be used with " + command.get_name(), program.get_name()};
    }
    return std::nullopt;
}

}  // namespace pkavra::cli
