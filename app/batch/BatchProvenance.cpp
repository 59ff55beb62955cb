/*
 * Gathers what went into a batch as one record, writes it as CSV, reads it back and compares two
 * such records. ProvenanceOf labels every input file it hashes; that label is the CSV's item name,
 * the start of an error message and the key by which ProvenanceDifferences pairs inputs, so
 * changing its wording makes older records differ. ProvenanceCsv and ReadProvenance must agree on
 * the item names, because an item the reader does not know is taken for an input.
 */
#include "BatchProvenance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "io/CsvTable.h"
#include "io/FileOps.h"
#include "io/Sha256.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

// Hashes the file in blocks of 64 KiB, so a large workbook is not held in memory whole. The last
// read usually comes up short and fails the stream, but gcount still tells how many bytes it
// brought, and they are hashed before the loop ends.
std::string FileSha256(const fs::path& file, const std::string& what) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PlanError(what + " " + file.string() + " cannot be read");
    Sha256 digest;
    std::string buffer(std::size_t{1} << 16, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        digest.add(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    // The loop ends on a read error as well as at the end of the file, and badbit tells the two
    // apart. Without this test the hash of the part read so far would be recorded as the file's.
    if (in.bad()) throw PlanError(what + " " + file.string() + " cannot be read");
    return digest.hex();
}

// Dots and double dots are removed from the text of the path alone, without following symbolic
// links. When no absolute path can be made, the path is kept as given and no error is raised.
std::string Absolute(const fs::path& file) {
    std::error_code ec;
    const fs::path a = fs::absolute(file, ec);
    return (ec ? file : a).lexically_normal().string();
}

std::string UtcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

}  // namespace

BatchProvenance ProvenanceOf(const BatchPlan& plan, const std::string& program, const fs::path& exampleInput) {
    BatchProvenance p;
    p.Program = program.empty() ? "unknown" : program;
    p.Plan = Absolute(plan.File);
    Sha256 digest;
    digest.add(plan.Text);
    p.PlanSha256 = digest.hex();
    const auto add = [&](const std::string& what, const fs::path& file) {
        p.Inputs.push_back({what, Absolute(file), FileSha256(file, what)});
    };
    // A base made from a site classification has no file and so no row here; the choice is part of
    // the plan's text and is covered by the plan's hash.
    if (plan.BaseInput) add("base input", *plan.BaseInput);
    else if (!plan.BaseSite) add("base input (the example)", exampleInput);
    for (const Scenario& s : plan.Scenarios)
        if (s.Input) add("scenario \"" + s.Name + "\" input", *s.Input);
    if (plan.Design == DesignKind::Runs) add("runs file", plan.RunsFile);
    p.Seed = plan.Seed;
    p.Date = UtcNow();
    return p;
}

std::string ProvenanceCsv(const BatchProvenance& p) {
    std::string out;
    AppendCsvLine(out, {"item", "value", "sha256"});
    AppendCsvLine(out, {"program", p.Program, ""});
    AppendCsvLine(out, {"plan", p.Plan, p.PlanSha256});
    for (const BatchProvenance::Input& i : p.Inputs) AppendCsvLine(out, {i.What, i.File, i.Sha256});
    AppendCsvLine(out, {"seed", std::to_string(p.Seed), ""});
    AppendCsvLine(out, {"date", p.Date, ""});
    for (const std::string& d : p.Resumed) AppendCsvLine(out, {"resumed", d, ""});
    return out;
}

BatchProvenance ReadProvenance(const fs::path& file) {
    CsvTable t;
    try {
        t = ReadCsvTable(file);
    } catch (const FileError&) {
        // Passed on unchanged, so that a caller can tell a file that cannot be read from one with
        // the wrong content.
        throw;
    } catch (const std::exception& e) {
        throw PlanError(e.what());
    }
    if (t.Header != std::vector<std::string>{"item", "value", "sha256"})
        throw PlanError(file.string() + ": its columns are not item,value,sha256");
    BatchProvenance p;
    for (std::size_t r = 0; r < t.Rows.size(); ++r) {
        const std::vector<std::string>& row = t.Rows[r];
        const std::string& item = row[0];
        if (item == "program") p.Program = row[1];
        else if (item == "plan") p.Plan = row[1], p.PlanSha256 = row[2];
        else if (item == "date") p.Date = row[1];
        else if (item == "resumed") p.Resumed.push_back(row[1]);
        else if (item == "seed") {
            double v = 0;
            if (!ParseCsvNumber(row[1], v) || v < 0)
                throw PlanError(file.string() + ", line " + std::to_string(t.Lines[r]) + ": the seed \"" + row[1] +
                                "\" is not a whole number");
            // Taken from the text again because a double holds whole numbers exactly only up to
            // 2^53, while a seed may use 64 bits.
            p.Seed = std::stoull(row[1]);
        } else p.Inputs.push_back({item, row[1], row[2]});
    }
    return p;
}

// Paths are shown but not compared: a plan or input moved to another folder with the same content
// counts as unchanged. The first loop finds inputs that are new or changed, the second those that
// are gone.
std::vector<std::string> ProvenanceDifferences(const BatchProvenance& was, const BatchProvenance& now) {
    std::vector<std::string> d;
    if (was.Program != now.Program) d.push_back("the program (" + was.Program + ", now " + now.Program + ")");
    if (was.PlanSha256 != now.PlanSha256) d.push_back("the plan " + now.Plan + " (its SHA-256 differs)");
    if (was.Seed != now.Seed)
        d.push_back("the seed (" + std::to_string(was.Seed) + ", now " + std::to_string(now.Seed) + ")");
    for (const BatchProvenance::Input& n : now.Inputs) {
        const auto w = std::find_if(was.Inputs.begin(), was.Inputs.end(),
                                    [&](const BatchProvenance::Input& i) { return i.What == n.What; });
        if (w == was.Inputs.end()) d.push_back("the " + n.What + " (not one before)");
        else if (w->Sha256 != n.Sha256) d.push_back("the " + n.What + " " + n.File + " (its SHA-256 differs)");
    }
    for (const BatchProvenance::Input& w : was.Inputs)
        if (std::none_of(now.Inputs.begin(), now.Inputs.end(),
                         [&](const BatchProvenance::Input& i) { return i.What == w.What; }))
            d.push_back("the " + w.What + " (none now)");
    return d;
}

std::vector<std::string> ProvenanceNotes(const BatchProvenance& p) {
    std::vector<std::string> notes{"Program: " + p.Program, "Started: " + p.Date,
                                   "Plan SHA-256: " + p.PlanSha256 + " (the plan as run: plan.toml)"};
    for (const BatchProvenance::Input& i : p.Inputs)
        notes.push_back("Input, " + i.What + ": " + i.File + ", SHA-256 " + i.Sha256);
    for (const std::string& d : p.Resumed) notes.push_back("Resumed: " + d);
    return notes;
}

}  // namespace pkavra
