// The command line read into options: defaults from the machine, values
// normalised, and every bad line refused with status 2 and a reason.
#include <gtest/gtest.h>

#include "batch/ExitStatus.h"
#include "batch/Options.h"

namespace vz::batch {
namespace {

using Args = std::vector<std::string>;

// A fixed machine of 4 cores and 16 GiB (16 << 30 bytes), so the defaults tested below do not
// depend on the host.
const Machine FourCores{4, std::uint64_t(16) << 30};

// Adds the program name as the first argument, in the place the real command line has it.
ParsedOptions parse(Args args) {
    args.insert(args.begin(), "vellumizer-export");
    return parseOptions(args, FourCores);
}

TEST(Options, DefaultsComeFromTheMachine) {
    const ParsedOptions p = parse({"in", "-o", "out"});
    ASSERT_TRUE(p.options) << p.text;
    const Options& o = *p.options;
    EXPECT_EQ(o.inputs, Args{"in"});
    EXPECT_EQ(o.outputFolder, "out");
    EXPECT_EQ(o.jobs, 4u);
    // Three quarters of 16 GiB is 12288 MB. Split over 4 jobs, that is 3072 MB each.
    EXPECT_EQ(o.maxMemoryMb, 3072u) << "three quarters of 16 GB over 4 workers";
    EXPECT_EQ(o.timeout, std::chrono::seconds(300));
    EXPECT_EQ(o.extensions.size(), 12u) << "every extension the engine reads";
    EXPECT_EQ(o.shard, (Shard{1, 1}));
    EXPECT_EQ(o.progress, ProgressMode::Auto);
    // 512 MB times three quarters is 384 MB, and over 8 jobs that is 48 MB. The result is raised
    // to 256.
    EXPECT_EQ(defaultMaxMemoryMb({1, std::uint64_t(512) << 20}, 8), 256u) << "never below 256 MB";

    // Options come before and after the inputs. "--ext .VSD,vsdx,," loses its dot, its capitals
    // and its empty entries. "-0" is accepted here because --from is given.
    const ParsedOptions given = parse({"-o", "out", "--from", "-", "-0", "--ext", ".VSD,vsdx,,", "--flat", "-j", "2",
                                       "--timeout", "2", "--max-memory", "100", "--log", "--report", "r.jsonl",
                                       "--shard", "2/3", "--skip-up-to-date", "--keep-ext", "a", "b"});
    ASSERT_TRUE(given.options) << given.text;
    const Options& g = *given.options;
    EXPECT_EQ(g.inputs, (Args{"a", "b"}));
    EXPECT_EQ(g.inputList, "-");
    EXPECT_TRUE(g.nulSeparated && g.flat && g.skipUpToDate && g.keepExtension);
    EXPECT_EQ(g.extensions, (Args{"vsd", "vsdx"}));
    EXPECT_EQ(g.jobs, 2u);
    EXPECT_EQ(g.timeout, std::chrono::seconds(2));
    EXPECT_EQ(g.maxMemoryMb, 100u);
    EXPECT_EQ(g.progress, ProgressMode::Log);
    EXPECT_EQ(g.reportFile, "r.jsonl");
    EXPECT_EQ(g.shard, (Shard{2, 3}));
    // 12288 MB over 8 jobs gives 1536 MB.
    EXPECT_EQ(parse({"in", "-o", "out", "-j", "8"}).options->maxMemoryMb, 1536u) << "follows -j";
    // 12288 MB for one job would exceed the cap, so the result stops at 4096.
    EXPECT_EQ(parse({"in", "-o", "out", "-j", "1"}).options->maxMemoryMb, 4096u) << "never beyond the engine's cap";
    // "*" takes every file, so the other extensions given with it are dropped.
    EXPECT_EQ(parse({"in", "-o", "out", "--ext", "vsd,*"}).options->extensions, Args{"*"});
    const ParsedOptions more = parse({"in", "-o", "out", "--exclude", "old", "--exclude", "*.bak", "-n"});
    ASSERT_TRUE(more.options) << more.text;
    EXPECT_EQ(more.options->excludes, (Args{"old", "*.bak"})) << "repeatable, in order";
    EXPECT_TRUE(more.options->dryRun);
    EXPECT_FALSE(given.options->dryRun);

    // A repeatable option takes one value each time: what follows is an input.
    for (const Args& args : {Args{"--dry-run", "--exclude", "old", "archive", "-o", "pdf"},
                             Args{"--accepted", "r1.jsonl", "archive", "-o", "pdf"},
                             Args{"--retry-failed", "r1.jsonl", "archive", "-o", "pdf"}}) {
        // Each option in this loop takes exactly one value, so "archive" after that value is left
        // as the only input.
        const ParsedOptions one = parse(args);
        ASSERT_TRUE(one.options) << args[0] << ": " << one.text;
        EXPECT_EQ(one.options->inputs, Args{"archive"}) << args[0];
    }
}

TEST(Options, BadLinesAreRefusedWithTheirReason) {
    struct Row {
        Args args;
        const char* says;
    } rows[] = {
        {{}, "output-dir is required"},
        {{"in"}, "output-dir is required"},
        {{"-o", "out"}, "no drawings named"},
        {{"in", "-o", "out", "--frobnicate"}, "frobnicate"},
        {{"in", "-o", "out", "-j", "0"}, "--jobs"},
        {{"in", "-o", "out", "-j", "many"}, "--jobs"},
        {{"in", "-o", "out", "--timeout", "0"}, "--timeout"},
        {{"in", "-o", "out", "--timeout", "-5"}, "--timeout"},
        {{"in", "-o", "out", "--timeout", "0.5"}, "--timeout"},
        {{"in", "-o", "out", "--max-memory", "0"}, "--max-memory"},
        {{"in", "-o", "out", "--shard", "4/3"}, "--shard"},
        {{"in", "-o", "out", "--shard", "0/3"}, "--shard"},
        {{"in", "-o", "out", "-0"}, "-0 only applies to --from"},
        {{"in", "-o", "out", "--ext", ","}, "--ext"},
        {{"in", "-o", "out", "-q", "--log"}, "contradict"},
        {{"in", "-o", ""}, "empty folder name"},
        {{"in", "-o", "out", "--checksum"}, "--checksum only applies to --skip-up-to-date"},
        {{"in", "-o", "out", "--delete", "--flat"}, "--delete needs the mirrored tree"},
        {{"in", "-o", "out", "--plan", "plan.jsonl"}, "--plan names the drawings"},
        {{"in", "-o", "out", "--copies", "move"}, "--copies"},
        // An unknown option is named, with the option nearest in spelling when one is near.
        {{"in", "-o", "out", "--skip-uptodate"}, "unknown option '--skip-uptodate'; did you mean '--skip-up-to-date'?"},
        {{"in", "-o", "out", "--jbos", "2"}, "unknown option '--jbos'; did you mean '--jobs'?"},
        {{"in", "-o", "out", "--exlude=*.bak"}, "unknown option '--exlude'; did you mean '--exclude'?"},
        {{"in", "-o", "out", "--reprot", "r"}, "did you mean '--report'?"},
    };
    // Every row must give no options, the usage status, a text containing the reason, and a text
    // that begins with the program's name.
    for (const Row& row : rows) {
        const ParsedOptions p = parse(row.args);
        std::string line;
        for (const auto& a : row.args) line += a + " ";
        EXPECT_FALSE(p.options) << line;
        EXPECT_EQ(p.exitStatus, exitstatus::Usage) << line;
        EXPECT_NE(p.text.find(row.says), std::string::npos) << line << "\n" << p.text;
        EXPECT_EQ(p.text.rfind("vellumizer-export: ", 0), 0u) << p.text;
    }
    // No known option is close in spelling to "--frobnicate", so the message makes no guess.
    const ParsedOptions far = parse({"in", "-o", "out", "--frobnicate"});
    EXPECT_EQ(far.text.find("did you mean"), std::string::npos) << "nothing near: no guess\n" << far.text;

    // Help is not an error. It exits Ok, and its text covers sharding, memory and the exit
    // statuses.
    const ParsedOptions help = parse({"--help"});
    EXPECT_EQ(help.exitStatus, exitstatus::Ok);
    for (const char* part : {"--shard", "--max-memory", "Exit status:", "130"})
        EXPECT_NE(help.text.find(part), std::string::npos) << part;
}

} // namespace
} // namespace vz::batch
