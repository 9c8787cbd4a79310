"""Saves back to the file a store was loaded from keep the file's layout:
only what the tree changed is written, unless reformat=True."""

import difflib

import pytest

import xemetadata as xm

INI = ("; main settings\n"
       "[Server]\n"
       "# the port\n"
       "Port = 8080\n"
       "Host=db1 ; not a comment\n"
       "\n"
       "[Client]\n"
       "  Retries   =  3\n")

XEM = "xem 1\n1 A=1\n1 B\n2 C=old\n"

JSON = '{\n    "Zip": "02134",\n    "Port": 8080,\n    "On": true\n}\n'


@pytest.fixture
def ini(tmp_path):
    path = tmp_path / "a.ini"
    path.write_bytes(INI.encode())
    return path


def changed_lines(before, after):
    """The lines a diff removes and adds, in order."""
    return [line for line in difflib.ndiff(before.splitlines(True),
                                           after.splitlines(True))
            if line[:1] in "+-"]


@pytest.mark.parametrize("name,text,path,value,expected", [
    ("a.ini", INI, "\\server\\PORT", "9090",
     ["- Port = 8080\n", "+ Port = 9090\n"]),
    ("a.ini", INI, "\\Client\\Retries", "4",
     ["-   Retries   =  3\n", "+   Retries   =  4\n"]),
    ("a.ini", INI, "\\Server\\User", "root", ["+ User=root\n"]),
    ("c.xem", XEM, "\\b\\c", "new", ["- 2 C=old\n", "+ 2 C=new\n"]),
    ("j.json", JSON, "\\port", 9090,
     ['-     "Port": 8080,\n', '+     "Port": 9090,\n']),
    ("j.json", JSON, "\\Zip", "02135",
     ['-     "Zip": "02134",\n', '+     "Zip": "02135",\n']),
])
def test_save_back_changes_only_the_changed_lines(tmp_path, name, text, path,
                                                  value, expected):
    file = tmp_path / name
    file.write_bytes(text.encode())
    store = xm.load(file)
    store[path] = value
    store.save(file)
    after = file.read_bytes().decode()
    assert changed_lines(text, after) == expected
    assert xm.load(file).to_dict() == store.to_dict()


def test_an_unchanged_store_saves_the_same_bytes(ini):
    crlf = ini.parent / "crlf.ini"
    crlf.write_bytes(b"\xef\xbb\xbf# bom\r\n[S]\r\nA = 1\r\n")
    for file in (ini, crlf):
        before = file.read_bytes()
        xm.load(file).save(file)
        assert file.read_bytes() == before


def test_delete_removes_only_the_items_lines(ini):
    store = xm.load(ini)
    del store["\\Server\\Host"]
    store.save(ini)
    assert changed_lines(INI, ini.read_text()) == [
        "- Host=db1 ; not a comment\n"]


def test_reformat_and_indent_write_afresh(ini):
    store = xm.load(ini)
    store["\\Server\\Port"] = 9090
    store.save(ini, reformat=True)
    assert ini.read_text() == (
        "[Server]\nPort=9090\nHost=db1 ; not a comment\n\n"
        "[Client]\nRetries=3\n")


def test_the_record_is_used_only_for_its_file_item_and_format(ini, tmp_path):
    store = xm.Store()
    store.load(ini)
    # Another file: written afresh (it never held the text).
    other = tmp_path / "b.ini"
    store.save(other)
    assert other.read_text().startswith("[Server]\nPort=8080\n")
    # The same file reached by another name keeps the layout.
    link = tmp_path / "link.ini"
    link.symlink_to(ini)
    store.save(link)
    assert ini.read_text() == INI
    # Another format of the same tree: written afresh.
    assert store.dumps("ini").startswith("[Server]\nPort=8080\n")
    # A store loaded from text has no record.
    fresh = xm.loads(INI, "ini")
    fresh.save(ini)
    assert ini.read_text().startswith("[Server]\nPort=8080\n")


def test_a_failed_load_keeps_the_record(ini, tmp_path):
    bad = tmp_path / "bad.ini"
    bad.write_text("[unclosed\n")
    store = xm.load(ini)
    with pytest.raises(xm.LoadError):
        store.load(bad)
    store["\\Server\\Port"] = 1
    store.save(ini)
    assert changed_lines(INI, ini.read_text()) == [
        "- Port = 8080\n", "+ Port = 1\n"]


def test_edit_keeps_the_layout_unless_reformat(ini):
    with xm.edit(ini) as store:
        store["\\Server\\Port"] = 9090
        store["\\New\\X"] = 1
    after = ini.read_text()
    assert after.startswith(INI.replace("8080", "9090"))
    assert xm.load(ini).get("\\New\\X") == "1"
    with xm.edit(ini, reformat=True) as store:
        pass
    assert ini.read_text().startswith("[Server]\nPort=9090\n")
