#include "schema_validator.hpp"

#include <filesystem>
#include <sstream>

#include "korvel_base/json_write.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_control::testing {

namespace {

// Debian's interpreter, where python3-jsonschema installs; another python3 on the PATH may lack
// the module or carry a different release of it.
constexpr const char* python = "/usr/bin/python3";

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
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "schema.json", korvel_base::json::to_text(document));
    std::string lines;
    for (const std::string& instance : instances) lines += instance + "\n";
    korvel_testkit::write_file(dir / "instances.jsonl", lines);

    auto run = korvel_testkit::run_process(
        python, {"-c", script, (dir / "schema.json").string(), (dir / "instances.jsonl").string()});
    if (run.exit_code == 3) {
        verdicts.unavailable = run.out + " (scripts/setup installs it)";
        return verdicts;
    }
    if (run.exit_code != 0) {
        verdicts.failure = run.out + run.err;
        return verdicts;
    }
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        bool valid = line == "valid";
        verdicts.valid.push_back(valid);
        verdicts.reasons.push_back(valid ? std::string() : line);
    }
    if (verdicts.valid.size() != instances.size())
        verdicts.failure = "the validator answered " + std::to_string(verdicts.valid.size()) +
                           " of " + std::to_string(instances.size()) + " instances: " + run.err;
    return verdicts;
}

}  // namespace korvel_control::testing
