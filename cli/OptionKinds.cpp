/*
 * Turns option text into typed values with the tool's own parsers. Number, Count and Whole each
 * wrap a parser and a refusal in a lambda and register it through Value, so CLI11 sees only
 * strings. The lambdas keep references to the target variables and run during parsing, so those
 * variables must outlive the app.
 */
#include "cli/OptionKinds.h"

namespace mvs::cli {

CLI::Option* Value(CLI::App& command, const std::string& name,
                   std::function<void(const std::string&)> read, const std::string& help,
                   const std::string& type) {
    return command.add_option_function<std::string>(name, std::move(read), help)->type_name(type);
}

CLI::Option* Number(CLI::App& command, const std::string& name, std::optional<double>& value,
                    const std::string& help, const std::string& type) {
    return Value(
        command, name,
        [&value, name](const std::string& text) {
            // Parsed into a local first, so a refused text leaves the optional as it was.
            double number = 0;
            if (!ParseNumber(text, number)) {
                throw UsageFailure(Format("{} = {} is not a number", name, text));
            }
            value = number;
        },
        help, type);
}

CLI::Option* Count(CLI::App& command, const std::string& name, int& value, const std::string& help,
                   int least, int most) {
    return Value(
        command, name,
        [&value, name, least, most](const std::string& text) {
            std::int32_t number = 0;
            // Text that does not parse and a number below `least` share this message; the next
            // test sees only parsed numbers. With limits 1 and 1024, "0" and "x" stop here and
            // "2000" below.
            if (!ParseWhole(text, number) || number < least) {
                throw UsageFailure(
                    Format("{} {} is not a whole number of {} or more", name, text, least));
            }
            if (number > most) {
                throw UsageFailure(Format("{} {} is too many: give a whole number from {} to {}",
                                          name, text, least, most));
            }
            value = number;
        },
        help, "N");
}

CLI::Option* Whole(CLI::App& command, const std::string& name, std::optional<std::int32_t>& value,
                   const std::string& help) {
    return Value(
        command, name,
        [&value, name](const std::string& text) {
            std::int32_t number = 0;
            if (!ParseWhole(text, number)) {
                throw UsageFailure(Format("{} {} is not a whole number", name, text));
            }
            value = number;
        },
        help, "N");
}

// Parses straight into the target, which keeps its initial value as the default when the option is
// not given.
CLI::Option* Whole(CLI::App& command, const std::string& name, std::int32_t& value,
                   const std::string& help) {
    return Value(
        command, name,
        [&value, name](const std::string& text) {
            if (!ParseWhole(text, value)) {
                throw UsageFailure(Format("{} {} is not a whole number", name, text));
            }
        },
        help, "N");
}

}  // namespace mvs::cli
