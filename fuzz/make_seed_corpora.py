#!/usr/bin/env python3
"""Writes the seed corpora of the companions' fuzzers from the real fixtures.

The measurement reader's seeds are the judge test data (and the lots of the
README's examples) under the options that read them; the report reader's are
docs/sample.out and the fixtures of tests/fixtures; the command fuzzers' seeds
are the command lines of the README and of the man pages' examples, each with
the file or standard input it reads, and the help. Each file is named by
what it came from; running this again after a fixture, the README or a man
page changes writes the corpora afresh.

    fuzz/make_seed_corpora.py     # from the root of the source tree

Regression seeds (a fuzzer's findings, kept after the fix) have names of
their own, starting with "finding_", and are left alone, as are the inputs a
fuzzer's run added (named by their hash): only the seeds this script writes,
named by their source, are written afresh.
"""
import pathlib
import re
import shlex
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FUZZ = ROOT / "fuzz"
JUDGE_DATA = ROOT / "src" / "plan" / "testdata" / "judge"

# What the command fuzzers take: the arguments, each ended by a NUL byte, then
# a one-byte argument of 0x04 and the bytes of the file or input they read.
END_OF_ARGUMENTS = b"\x04\x00"
# The file the command fuzzers put the lot or report in.
LOT_FILE = "lot.txt"
REPORT_FILE = "report.out"


CORPORA = ("measurement_reader_corpus", "report_reader_corpus", "plan_command_corpus",
           "plot_command_corpus")
# The names of the seeds this script writes begin so.
OWN_PREFIXES = ("example_", "hand_", "judge_", "docs_", "fixture_")


def write(corpus, name, content):
    directory = FUZZ / corpus
    directory.mkdir(exist_ok=True)
    (directory / name).write_bytes(content)


def command_seed(arguments, content):
    return b"".join(a.encode() + b"\x00" for a in arguments) + END_OF_ARGUMENTS + content


def printf_text(format_text):
    """The bytes printf writes for a format without conversions."""
    return format_text.encode().decode("unicode_escape").encode("latin-1")


def example_lines():
    """The command lines the README and the man pages show: the README's
    indented code blocks and commands in backticks, the man pages' lines in
    .nf/.fi blocks, without their escapes."""
    lines = []
    for line in (ROOT / "README.md").read_text().splitlines():
        if line.startswith("    "):
            lines.append(line.strip())
        lines.extend(re.findall(r"`(\./build/yieldsim-pl[^`]*)`", line))
    for page in sorted((ROOT / "man").glob("*.1")):
        shown = False
        for line in page.read_text().splitlines():
            if line.startswith((".nf", ".EX")):
                shown = True
            elif line.startswith((".fi", ".EE")):
                shown = False
            elif shown:
                lines.append(line.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\"))
    return lines


def program_commands(program):
    """Every command line of `program` in the examples: its arguments, and the
    bytes it reads (a file named, or a printf before a pipe), the file
    argument replaced by the fuzzer's file."""
    commands = []
    for text in example_lines():
        if text.startswith("$ "):
            text = text[2:]
        match = re.search(r"(?:\./build/)?" + program + r"(\s.*)?$", text)
        if match is None or not text.startswith(("./build/", "printf ", program + " ")):
            continue
        content = b""
        before = text[: match.start()]
        printf = re.match(r"printf '([^']*)' \| $", before)
        if printf:
            content = printf_text(printf.group(1))
        words = shlex.split((match.group(1) or "").split("#")[0])
        name = seed_name(words)
        arguments = []
        for word in words:
            if word in ("|", ">"):
                break
            if word == "<":
                # Standard input that is a directory: the fuzzer names one.
                arguments.append(".")
                break
            path = ROOT / word
            if word.endswith((".txt", ".csv", ".out")) and "/" in word and path.is_file():
                content = path.read_bytes()
                arguments.append(LOT_FILE if program == "yieldsim-plan" else REPORT_FILE)
            elif word.endswith(".out"):
                # A report of the examples' own (run1.out): the example pass
                # stands in (the sample's three-stage pass is beyond what the
                # fuzzer draws).
                content = (ROOT / "tests" / "fixtures" / "example_pass.out").read_bytes()
                arguments.append(REPORT_FILE)
            elif word.endswith(".csv") and program == "yieldsim-plan":
                # A lot of the examples' own (lot.csv): the export stands in.
                content = (JUDGE_DATA / "export_decimal_comma.csv").read_bytes()
                arguments.append(LOT_FILE)
            else:
                arguments.append(word)
        commands.append((name, arguments, content))
    return commands


def seed_name(words):
    """A file name for the command line `words`, as the README has them."""
    name = "_".join(re.sub(r"[^A-Za-z0-9.]+", "", w.split("/")[-1]) for w in words)
    return "example_" + re.sub(r"_+", "_", name).strip("_")[:80]


def main():
    for corpus in CORPORA:
        for old in (FUZZ / corpus).glob("*"):
            if old.name.startswith(OWN_PREFIXES):
                old.unlink()
    # The measurement reader: its first line the options, then the lot.
    lots = {path.name: path.read_bytes() for path in sorted(JUDGE_DATA.iterdir())}
    for name, content in lots.items():
        write("measurement_reader_corpus", "judge_" + name, b"\n" + content)
    export = lots["export_decimal_comma.csv"]
    write("measurement_reader_corpus", "judge_export_by_name", b"dc column=Durchmesser\n" + export)
    write("measurement_reader_corpus", "judge_export_by_number", b"dc skip=1 column=2\n" + export)
    write("measurement_reader_corpus", "judge_export_kept_two", b"dc keep=2 column=3\n" + export)
    # By hand: what only the whole lot shows, and numbers in no decimal form.
    reader_seeds = {
        "hand_rows_alike": b"\n101 5.1\n102 5.3\n103 4.9\n",
        "hand_one_list": b"list\n101 5.1\n102 5.3\n",
        "hand_hexadecimal": b"\n0x10 5 5\n",
        "hand_hexadecimal_comma": b"dc\n0x1,8p3 1\n",
        "hand_skip_past_end": b"skip=9\n1\n2\n",
        "hand_no_header_row": b"column=x\n# c\n\n",
        "hand_field_error": b"column=2\na,b\n1,x\n",
    }
    for name, content in reader_seeds.items():
        write("measurement_reader_corpus", name, content)
    for name, arguments, content in program_commands("yieldsim-plan"):
        if content and LOT_FILE not in arguments:
            options = []
            if "--decimal-comma" in arguments:
                options.append("dc")
            if "--column" in arguments:
                options.append("column=" + arguments[arguments.index("--column") + 1])
            write("measurement_reader_corpus", name, " ".join(options).encode()
                  + b"\n" + content)

    # The report reader: the reports as yieldsim writes them, and the CSV file.
    sample = (ROOT / "docs" / "sample.out").read_bytes()
    write("report_reader_corpus", "docs_sample.out", sample)
    write("report_reader_corpus", "docs_sample_cut_in_pass_3.out", sample[: len(sample) * 5 // 6])
    write("report_reader_corpus", "docs_sample_crlf.out", sample.replace(b"\n", b"\r\n"))
    for fixture in sorted((ROOT / "tests" / "fixtures").iterdir()):
        write("report_reader_corpus", "fixture_" + fixture.name, fixture.read_bytes())

    # The commands, on the examples' command lines.
    for program, corpus in (("yieldsim-plan", "plan_command_corpus"),
                            ("yieldsim-plot", "plot_command_corpus")):
        for name, arguments, content in program_commands(program):
            write(corpus, name, command_seed(arguments, content))
    # By hand: the help, the version, the forms of output the examples do not
    # show, and the spreadsheet lots the man page speaks of.
    export = b"Part;Diameter\nA1;10,1\nA2;9,9\n"
    plan_seeds = {
        "hand_help": (["--help"], b""),
        "hand_help_oc": (["oc", "--help"], b""),
        "hand_help_design": (["design", "--help"], b""),
        "hand_help_judge": (["judge", "-h"], b""),
        "hand_help_robust": (["robust", "--help"], b""),
        "hand_version": (["--version"], b""),
        "hand_help_convert": (["convert", "--help"], b""),
        "hand_oc_m_off_centre_csv": (["oc", "--n", "11,11", "--method", "m", "--m", "2.5%,5.5%",
                                      "--p-lower", "0.005,0.01", "--p-upper", "0.015", "--csv"],
                                     b""),
        "hand_oc_m_separate_units": (["oc", "--n", "8,8", "--method", "m", "--m-lower",
                                      "0.01,0.02", "--m-upper", "0.02,0.03", "--max-sd", "1.2",
                                      "--lower", "9", "--upper", "11", "--mean", "10,10.3",
                                      "--sd", "0.4"], b""),
        "hand_oc_m_band_csv": (["oc", "--n", "11,11", "--method", "m", "--m", "0.025,0.055",
                                "--p", "0.02,0.15", "--band", "--csv"], b""),
        "hand_oc_k_band_svg_stdout": (["oc", "--n", "10", "--k", "2", "--band", "--svg", "-"],
                                      b""),
        "hand_design_m_known_csv": (["design", "--aql", "2%", "--rql", "15%", "--method", "m",
                                     "--stages", "3", "--sigma", "known", "--decimals", "3",
                                     "--csv"], b""),
        "hand_judge_m_csv": (["judge", "--n", "5,5", "--method", "m", "--m", "0.05,0.08",
                              "--lower", "9.5", "--upper", "10.7", "--max-sd", "0.5", "--csv"],
                             b"10.2 10.4 9.9 10.1 10.3\n10.0 9.8 10.2 10.1 10.05\n"),
        "hand_convert_m_csv": (["convert", "--n", "11,11", "--method", "m", "--m", "0.025,0.055",
                                "--csv"], b""),
        "hand_oc_svg_stdout_log": (["oc", "--n", "10,10", "--k", "2.5,2.0", "--svg", "-", "--log"],
                                   b""),
        "hand_oc_known_sigma_csv": (["oc", "--n", "4,5", "--k", "2.0299,1.8103", "--sigma",
                                     "known", "--csv"], b""),
        "hand_judge_commas": (["judge", "--n", "5", "--k", "2", "--lower", "9"], b"10,002\n"),
        "hand_judge_header": (["judge", "--n", "2", "--k", "2", "--lower", "9", "-"], export),
        "hand_judge_column": (["judge", "--n", "2", "--k", "2", "--lower", "9", "--column",
                               "Diameter", "--decimal-comma", "--csv", LOT_FILE], export),
        "hand_judge_skewed_svg": (["judge", "--n", "20", "--k", "1.5", "--upper", "2", "--svg",
                                   "lot.svg", LOT_FILE], lots["skewed.txt"]),
        "hand_judge_skewed_svg_stdout": (["judge", "--n", "20", "--k", "1.5", "--lower", "0.1",
                                          "--svg", "-"], lots["skewed.txt"]),
        "hand_judge_skewed_csv": (["judge", "--n", "10,10", "--k", "2,1.5", "--lower", "0.1",
                                   "--upper", "2", "--csv", LOT_FILE], lots["skewed.txt"]),
        "hand_judge_one_value": (["judge", "--n", "5", "--k", "2", "--upper", "1"], b"3\n"),
        "hand_robust_csv": (["robust", "--n", "6,6", "--k", "2.2,1.9", "--process", "skew-normal",
                             "--shape", "4", "--p", "0.01,0.05", "--aql", "1%", "--rql", "5%",
                             "--csv"], b""),
        "hand_robust_contaminated_gauge": (["robust", "--n", "10", "--k", "1.8", "--test", "V",
                                            "--process", "contaminated", "--shape", "5%",
                                            "--lambda", "3", "--gauge-sd", "0.2", "--gauge-bias",
                                            "0.1", "--lower-share", "0.3", "--seed", "7"], b""),
        "hand_robust_t_known_sigma_svg": (["robust", "--n", "5,5,5", "--k", "2.5,2.2,2",
                                           "--sigma", "known", "--process", "t", "--shape", "3",
                                           "--svg", "robust.svg", "--log", "--threads", "2"], b""),
        "hand_robust_uniform_svg_stdout": (["robust", "--n", "12", "--kl", "1.6", "--ku", "2",
                                            "--process", "uniform", "--svg", "-"], b""),
    }
    for name, (arguments, content) in plan_seeds.items():
        write("plan_command_corpus", name, command_seed(arguments, content))
    example = (ROOT / "tests" / "fixtures" / "example_pass.out").read_bytes()
    plot_seeds = {
        "hand_help": ["--help"],
        "hand_version": ["--version"],
        "hand_stdout": ["-o", "-", REPORT_FILE],
        "hand_named": ["-o", "oc.svg", REPORT_FILE],
        "hand_marks": ["--aql", "1%", "--rql", "10%", REPORT_FILE],
    }
    for name, arguments in plot_seeds.items():
        write("plot_command_corpus", name, command_seed(arguments, example))
    write("measurement_reader_corpus", "hand_commas", b"\n10,002\n")
    write("measurement_reader_corpus", "hand_header", b"\n" + export)
    write("measurement_reader_corpus", "hand_column", b"dc column=Diameter\n" + export)
    return 0


if __name__ == "__main__":
    sys.exit(main())
