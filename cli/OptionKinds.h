#pragma once
// The kinds of option the tool declares through CLI11: a value read by the
// tool's own parser, a number, a count, a whole number, and a choice of one
// of its tables. Every refusal is a UsageFailure in the tool's words, naming
// the option.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Choices.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {

// An option whose text is read by `read`, which throws Failure in the
// tool's words; CLI11's own conversions would show its internals.
CLI::Option* Value(CLI::App& command, const std::string& name,
                   std::function<void(const std::string&)> read, const std::string& help,
                   const std::string& type);

// Any finite number.
CLI::Option* Number(CLI::App& command, const std::string& name, std::optional<double>& value,
                    const std::string& help, const std::string& type);

// A whole number of `least` or more, and no more than `most`.
CLI::Option* Count(CLI::App& command, const std::string& name, int& value, const std::string& help,
                   int least = 1, int most = INT_MAX);

// Any whole number that fits 32 bits; into an optional, set when given.
CLI::Option* Whole(CLI::App& command, const std::string& name, std::int32_t& value,
                   const std::string& help);
CLI::Option* Whole(CLI::App& command, const std::string& name, std::optional<std::int32_t>& value,
                   const std::string& help);

// The names of a table's entries, a separator between each two and `last`
// before the last.
template <class Table, class NameOf>
std::string Joined(const Table& table, NameOf nameOf, const char* separator,
                   const char* last = nullptr) {
    std::string joined;
    const std::size_t count = std::size(table);
    std::size_t i = 0;
    for (const auto& entry : table) {
        if (i > 0) {
            joined += i + 1 == count && last ? last : separator;
        }
        joined += nameOf(entry);
        ++i;
    }
    return joined;
}

// "libx264 for .mp4, ..." from a table of containers and the encoder each
// gets by default.
template <class Table>
std::string DefaultEncoders(const Table& table) {
    return Joined(
        table,
        [](const auto& container) {
            return Format("{}{} for {}", container.codec, container.codecNote, container.extension);
        },
        ", ");
}

// A choice of a table, in any case: CLI11 checks and maps it; a refusal is
// worded as the tool's, with the choice meant when it is near one.
template <class T, std::size_t N>
CLI::Option* Choice(CLI::App& command, const std::string& name, T& value,
                    const Named<T> (&table)[N], const std::string& help) {
    std::vector<std::pair<std::string, T>> choices;
    std::vector<std::string> offered;
    for (const Named<T>& choice : table) {
        choices.emplace_back(choice.name, choice.value);
        offered.emplace_back(choice.name);
    }
    const CLI::Validator member = CLI::IsMember(offered, CLI::ignore_case);
    const CLI::Validator refuse(
        [member, name, offered](std::string& text) {
            if (!member(text).empty()) {
                throw UsageFailure(Format("{} {} is not one of {}{}", name, text,
                                          Joined(offered, ", "), DidYouMean(text, offered)));
            }
            return std::string();
        },
        "");
    // transform() puts a validator first: the refusal runs before the mapping.
    return command.add_option(name, value, help)
        ->transform(CLI::Transformer(choices, CLI::ignore_case).description(""))
        ->transform(refuse)
        ->type_name(Joined(offered, "|"));
}

}  // namespace mvs::cli
