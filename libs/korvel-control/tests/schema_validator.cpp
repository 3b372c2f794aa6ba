/*
 * Hands a schema and a batch of JSON texts to one Python process through two files in a temporary
 * directory, then turns its printed answers into verdicts in the caller's order. The script and
 * the C++ code share a protocol: exit code 3 means the module is missing, another nonzero code
 * means failure, and after success stdout carries one line per distinct instance, in file order.
 * Duplicates are folded before the run and unfolded after it.
 */
#include "schema_validator.hpp"

#include <filesystem>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "korvel_base/json_write.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_control::testing {

namespace {

// Debian's interpreter, where python3-jsonschema installs; another python3 on the PATH may lack
// the module or carry a different release of it.
constexpr const char* python = "/usr/bin/python3";

// A line that is exactly `valid` marks success; other answers start with `invalid `. Line breaks
// in an error message become spaces, because the C++ side counts one output line per instance.
constexpr const char* script = R"PY(
import json, sys
try:
    from jsonschema import Draft202012Validator
    from jsonschema.exceptions import SchemaError
except ImportError:
    print("python3-jsonschema is not installed")
    sys.exit(3)
with open(sys.argv[1], encoding="utf-8") as f:
    document = json.load(f)
try:
    Draft202012Validator.check_schema(document)
except SchemaError as error:
    print("not a 2020-12 schema: " + str(error.message) + " at " + "/".join(map(str, error.path)))
    sys.exit(1)
validator = Draft202012Validator(document)
with open(sys.argv[2], encoding="utf-8") as f:
    for line in f:
        error = next(iter(validator.iter_errors(json.loads(line))), None)
        print("valid" if error is None else "invalid " + error.message.replace("\n", " "))
)PY";

}  // namespace

SchemaVerdicts validate_with_python(const korvel_base::json::Value& document,
                                    std::span<const std::string> instances) {
    SchemaVerdicts verdicts;
    if (!std::filesystem::exists(python)) {
        verdicts.unavailable = "python3 is not installed (scripts/setup installs python3-jsonschema)";
        return verdicts;
    }
    // Each distinct instance is validated once: a session's requests repeat a few commands
    // thousands of times (the polls while a file loads), and validating every copy took over a
    // minute on a busy machine.
    std::vector<std::string_view> distinct;
    std::unordered_map<std::string_view, std::size_t> place;
    // Maps a position in `instances` to a place in `distinct`: inputs a, b, a give `distinct` {a,
    // b} and `of` {0, 1, 0}. `distinct` and `place` hold views into the caller's strings, so those
    // must stay unchanged during the call.
    std::vector<std::size_t> of;
    of.reserve(instances.size());
    for (const std::string& instance : instances) {
        const auto [at, added] = place.try_emplace(instance, distinct.size());
        if (added) distinct.push_back(instance);
        of.push_back(at->second);
    }
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "schema.json", korvel_base::json::to_text(document));
    std::string lines;
    for (const std::string_view instance : distinct) (lines += instance) += "\n";
    korvel_testkit::write_file(dir / "instances.jsonl", lines);

    constexpr int limit_s = 300;
    korvel_testkit::ProcessOptions options;
    options.timeout_seconds = limit_s;
    auto run = korvel_testkit::run_process(
        python, {"-c", script, (dir / "schema.json").string(), (dir / "instances.jsonl").string()}, options);
    if (run.exit_code == 3) {
        verdicts.unavailable = run.out + " (scripts/setup installs it)";
        return verdicts;
    }
    if (run.timed_out) {
        verdicts.failure = "the validator did not finish within " + std::to_string(limit_s) +
                           " s (" + std::to_string(distinct.size()) + " distinct instances)";
        return verdicts;
    }
    // A rejected schema is reported on stdout, an uncaught Python exception on stderr, so the
    // message joins both.
    if (run.exit_code != 0) {
        verdicts.failure = run.out + run.err;
        return verdicts;
    }
    std::vector<bool> valid;
    std::vector<std::string> reasons;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        valid.push_back(line == "valid");
        reasons.push_back(valid.back() ? std::string() : line);
    }
    // Guards the indexing below: `of` holds places up to distinct.size() - 1, which a shorter
    // answer list would not cover.
    if (valid.size() != distinct.size()) {
        verdicts.failure = "the validator answered " + std::to_string(valid.size()) + " of " +
                           std::to_string(distinct.size()) + " distinct instances: " + run.err;
        return verdicts;
    }
    for (const std::size_t k : of) {
        verdicts.valid.push_back(valid[k]);
        verdicts.reasons.push_back(reasons[k]);
    }
    return verdicts;
}

}  // namespace korvel_control::testing
