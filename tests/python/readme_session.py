"""Runs the Python sessions of a Markdown file (its ```python blocks) as
doctests, in the current directory: each block is typed as it stands and
must print what it shows.

    python3 readme_session.py README.md
"""

import doctest
import re
import sys


def main(path: str) -> int:
    with open(path, encoding="utf-8") as file:
        text = file.read()
    blocks = list(re.finditer(r"^```python\n(.*?)^```$", text, re.DOTALL | re.MULTILINE))
    if not blocks:
        print(f"{path}: no ```python block", file=sys.stderr)
        return 1
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.REPORT_NDIFF)
    for number, block in enumerate(blocks, 1):
        name = f"python block {number}"
        # Failures name the file's own line numbers.
        line = text.count("\n", 0, block.start(1))
        runner.run(parser.get_doctest(block.group(1), {}, name, path, line))
    failed, tried = runner.summarize(verbose=False)
    print(f"{path}: {tried} examples in {len(blocks)} blocks, {failed} failed")
    return 1 if failed or not tried else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
