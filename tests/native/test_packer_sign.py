"""Signed releases with the native packer: keygen, publish and verify, the
sixth header field and the web stub's SHA-256, checked against OpenSSL's
command line and Python's hashlib."""
import base64
import json
import os
import pathlib
import re
import stat
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "wine"))
from packerlib import fake_stub, fresh, packer  # noqa: E402
from signlib import check_cases, keygen, openssl_verifies, point, publish, sha256, spoiled_cases  # noqa: E402
from winelib import case, main  # noqa: E402


@case
def keygen_writes_an_owner_only_key_and_its_public_line():
    d = fresh("sign_keygen")
    priv, pub = keygen(d)
    assert stat.S_IMODE(os.stat(priv).st_mode) == 0o600
    assert priv.read_text().startswith("-----BEGIN PRIVATE KEY-----\n")
    lines = pub.read_text().splitlines()
    assert len(lines) == 1 and len(base64.b64decode(lines[0], validate=True)) == 64, lines
    der = subprocess.run(["openssl", "pkey", "-in", str(priv), "-pubout", "-outform", "DER"],
                         capture_output=True, check=True).stdout
    assert der[-64:] == point(pub)
    # A publisher's key is never overwritten, whichever of the two exists.
    before = priv.read_bytes()
    for args in ([priv, d / "new.txt"], [d / "new.pem", pub]):
        r = packer("keygen", *args)
        assert r.returncode == 1 and "exists" in r.stderr, r.stderr
    assert priv.read_bytes() == before
    assert not (d / "new.pem").exists() and not (d / "new.txt").exists()


@case
def publish_writes_sizes_hashes_and_a_signature_that_openssl_accepts():
    d = fresh("sign_publish")
    priv, pub = keygen(d)
    (d / "Update.exe").write_bytes(os.urandom(70000))
    (d / "News.txt").write_bytes(b"INFORM|token|x|y|body")
    info = d / "Product.info"
    original = ("; release notes stay\r\n[NewSetup]\r\nDownloadURL_UPDATE=http://example.test/upd\r\n"
                "NameOfUpdateFile=Update.exe\r\nsizeofupdatefile=12\r\nVersionNew=101\r\n\r\n"
                "[General]\r\nAutoInform=0\r\n")
    info.write_bytes(original.encode())
    r = publish(priv, info, update=d / "Update.exe", inform=d / "News.txt")
    text = info.read_bytes().decode()
    serial = re.search(r"^serial (\d+), expires never$", r.stdout, re.M).group(1)
    assert openssl_verifies(pub, info, d / "Product.info.sig")
    assert (d / "Product.info.sig").read_text().count("\n") == 1
    h = sha256(d / "Update.exe")
    assert text == ("; release notes stay\r\n[NewSetup]\r\nDownloadURL_UPDATE=http://example.test/upd\r\n"
                    "NameOfUpdateFile=Update.exe\r\nSizeOfUpdateFile=70000\r\nVersionNew=101\r\n"
                    f"Sha256OfUpdateFile={h}\r\n\r\n[General]\r\nAutoInform=0\r\nSerial={serial}\r\n[AutoInform]\r\n"
                    f"NameOfInformFile=News.txt\r\nSizeOfInformFile=21\r\n"
                    f"Sha256OfInformFile={sha256(d / 'News.txt')}\r\n"), text
    assert h in r.stdout
    # Publishing again replaces the values and signs anew.
    (d / "Update.exe").write_bytes(os.urandom(100))
    publish(priv, info, update=d / "Update.exe")
    text = info.read_text()
    assert text.count("Sha256OfUpdateFile=") == 1 and f"Sha256OfUpdateFile={sha256(d / 'Update.exe')}" in text
    assert "SizeOfUpdateFile=100\n" in text
    assert openssl_verifies(pub, info, d / "Product.info.sig")
    # Without a key: sizes and hashes only, for agents that take unsigned updates.
    plain = d / "plain.info"
    plain.write_text("[NewSetup]\nNameOfUpdateFile=Update.exe\n")
    r = publish(None, plain, update=d / "Update.exe")
    serial = re.search(r"^serial (\d+),", r.stdout, re.M).group(1)
    assert plain.read_text() == f"[NewSetup]\nNameOfUpdateFile=Update.exe\nSizeOfUpdateFile=100\n" \
                                f"Sha256OfUpdateFile={sha256(d / 'Update.exe')}\n[General]\nSerial={serial}\n"
    assert not (d / "plain.info.sig").exists()


@case
def publish_refusals_leave_the_release_as_it_was():
    d = fresh("sign_publish_bad")
    priv, _ = keygen(d)
    (d / "Other.exe").write_bytes(b"x" * 10)
    (d / "Update.exe").write_bytes(b"y" * 10)
    (d / "broken.pem").write_text("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")
    info = d / "Product.info"
    info.write_text("[NewSetup]\nNameOfUpdateFile=Update.exe\n")
    cases = [
        (["--key", priv, "--info", info, "--update", d / "Other.exe"], 1, 'names "Update.exe"'),
        (["--key", d / "broken.pem", "--info", info, "--update", d / "Update.exe"], 1, "broken.pem"),
        (["--key", d / "none.pem", "--info", info], 1, "cannot read the private key"),
        (["--key", priv, "--info", info, "--update", d / "none.exe"], 1, "none.exe"),
        (["--key", priv], 2, "needs --info"),
        (["--key", priv, "--info"], 2, "needs a value"),
    ]
    for args, code, message in cases:
        r = packer("publish", *args)
        assert r.returncode == code and message in r.stderr, (args, r.returncode, r.stderr)
        assert info.read_text() == "[NewSetup]\nNameOfUpdateFile=Update.exe\n", args
        assert not (d / "Product.info.sig").exists(), args


@case
def verify_refuses_every_spoiled_release():
    check_cases(spoiled_cases(fresh("sign_verify")))


@case
def manifest_key_and_web_hash_land_in_the_header_and_inspect_shows_them():
    d = fresh("sign_manifest")
    fake_stub(d / "stub.exe")
    _, pub = keygen(d)
    (d / "Real.exe").write_bytes(os.urandom(5000))
    (d / "bad-key.txt").write_text("not a key\n")
    base = "[package]\nstub = stub.exe\noutput = Agent.exe\nis_update_agent = 1\nagent_exe = Agent.exe\n"
    (d / "m.txt").write_text(base + f"update_public_key = {pub.name}\n"
                             "[web]\nfile = Real.exe\nsize_of = Real.exe\n")
    r = packer("build", "m.txt", cwd=d)
    assert r.returncode == 0, r.stderr
    key = pub.read_text().strip()
    r = packer("inspect", d / "Agent.exe")
    assert f"  UpdatePublicKey: {key}\n" in r.stdout, r.stdout
    assert f"  Sha256: {sha256(d / 'Real.exe')}\n" in r.stdout, r.stdout
    doc = json.loads(packer("inspect", "--json", d / "Agent.exe").stdout)
    assert doc["header"]["UpdatePublicKey"] == key and doc["webSetup"]["Sha256"] == sha256(d / "Real.exe")
    # The header string gains a sixth field; the first five stay as they were.
    (d / "m2.txt").write_text(base.replace("Agent.exe\nis", "Plain.exe\nis") + "allow_unsigned = 1\n")
    assert packer("build", "m2.txt", cwd=d).returncode == 0
    r = packer("inspect", d / "Plain.exe")
    assert "  UpdatePublicKey: (none: unsigned updates)\n" in r.stdout, r.stdout
    (d / "m3.txt").write_text(base + "update_public_key = bad-key.txt\n")
    r = packer("build", "m3.txt", cwd=d)
    assert r.returncode == 1 and "m3.txt:6:" in r.stderr and "not a public key" in r.stderr, r.stderr


main()
