#!/usr/bin/python3
"""man_pages_test.py <koxctl> <kox-sim> <dir of koxctl.1 and kox-sim.1>

The manual pages and the programs' help texts describe the same subcommands,
options and option arguments (`--port <port>` in a help text is `.BI --port
" port"` in the page), and the same settings inside option arguments
(`myd-key=VAR`, `type=mifare1k|...`); groff formats each page without a
warning at every terminal width from 60 to 200 columns.
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(--[a-z][a-z0-9-]*[a-z0-9])")
# A setting inside an option's argument or description: name=METAVARIABLE
# (HEX, S:HEX, VAR) or name=one|of|these.
SETTING = re.compile(r"(?<![\w-])([a-z][a-z0-9-]*=(?:[A-Z][A-Z0-9:]*(?![a-z0-9])|[a-z0-9-]+(?:\|[a-z0-9-]+)+))")


def plain(troff):
    """The page's text with comments and font escapes removed."""
    lines = [line for line in troff.splitlines() if not line.startswith('.\\"')]
    text = "\n".join(lines)
    for escape, replacement in (("\\-", "-"), ("\\:", ""), ("\\&", ""), ("\\(em", "-")):
        text = text.replace(escape, replacement)
    return re.sub(r"\\f[BIRP]", "", text)


def help_options(help_text):
    """(option, argument) pairs of the help text's option lines: the part of
    a line before its description (two spaces or more) names them."""
    pairs = set()
    for line in help_text.splitlines():
        match = re.match(r"\s+(-[a-z], )?(--\S.*?)(\s{2,}|$)", line)
        if not match:
            continue
        for part in re.split(r",\s+(?=--)", match.group(2)):
            words = part.split(": ")[0].rstrip(":,").split(" ", 1)
            if OPTION.fullmatch(words[0]):
                argument = words[1].strip("<>") if len(words) > 1 else ""
                pairs.add((words[0], argument))
    return pairs


def page_options(page_text):
    """(option, argument) pairs of the page's definitions: `.BI --option
    " argument"` anywhere, `.B --option` right after a .TP."""
    pairs = set()
    lines = page_text.splitlines()
    for previous, line in zip([""] + lines, lines):
        match = re.match(r'\.BI (--[a-z0-9-]+) "\s*(.*)"$', line)
        if match:
            pairs.add((match.group(1), match.group(2)))
        match = re.match(r"\.B (--[a-z0-9-]+)$", line)
        if match and previous.strip() == ".TP":
            pairs.add((match.group(1), ""))
    return pairs


def options_section(page_text):
    """The page without its EXAMPLES (they show values, not settings)."""
    return re.split(r"^\.SH EXAMPLES", page_text, flags=re.M)[0]


def compare(what, help_text, page_name, page_text):
    problems = []
    in_help, in_page = help_options(help_text), page_options(page_text)
    defined = {option for option, _ in in_page}
    for option, argument in sorted(in_help - in_page):
        if option in defined or argument:
            problems.append(f"{page_name}: {what} says {option} {argument!r}, the page "
                            f"{sorted(a for o, a in in_page if o == option)}")
        elif option not in page_text:
            problems.append(f"{page_name} lacks {option} of {what}")
    help_option_names = {option for option, _ in in_help} | set(OPTION.findall(help_text))
    for option in sorted(set(OPTION.findall(options_section(page_text))) - help_option_names):
        problems.append(f"{page_name} names {option}, which {what} does not know")
    for option, argument in sorted(in_page - in_help):
        if option in help_option_names and (option, argument) not in in_help:
            problems.append(f"{page_name} defines {option} {argument!r}, {what} says "
                            f"{sorted(a for o, a in in_help if o == option)}")
    help_settings = set(SETTING.findall(help_text))
    page_settings = set(SETTING.findall(options_section(page_text)))
    problems += [f"{page_name} lacks the setting {s} of {what}" for s in sorted(help_settings - page_settings)]
    problems += [f"{page_name} names the setting {s}, which {what} does not know"
                 for s in sorted(page_settings - help_settings)]
    return sorted(set(problems))


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    return result.stdout + result.stderr


def groff_warnings(page_path):
    warnings = []
    for width in range(60, 201, 10):
        # As man-db formats for a terminal of `width` columns.
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", f"-rLL={width}n",
                                 f"-rLT={width}n", page_path], capture_output=True, text=True)
        warnings += [f"{page_path} at {width} columns: {line}"
                     for line in result.stderr.splitlines()]
    return warnings


def main():
    koxctl, sim, man = sys.argv[1:4]
    problems = []

    koxctl_help = run(koxctl, "--help")
    subcommands = re.search(r"^Subcommands:\n(.*?)\n\n", koxctl_help, re.S | re.M).group(1)
    koxctl_page = plain(open(f"{man}/koxctl.1").read())
    for line in subcommands.splitlines():
        subcommand = line.split()[0]
        koxctl_help += run(koxctl, "help", subcommand)
        if not re.search(rf"^\.B {re.escape(subcommand)}( |$)", koxctl_page, re.M):
            problems.append(f"koxctl.1 does not describe the subcommand {subcommand}")
    koxctl_help += "\n  --version\n  --help\n"
    problems += compare("koxctl", koxctl_help, "koxctl.1", koxctl_page)

    sim_page = plain(open(f"{man}/kox-sim.1").read())
    problems += compare("kox-sim --help", run(sim, "--help"), "kox-sim.1", sim_page)

    for page in ("koxctl.1", "kox-sim.1"):
        problems += groff_warnings(f"{man}/{page}")
    for problem in problems:
        print(problem)
    if not problems:
        print("manual pages and help texts agree")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
