#!/usr/bin/env python3
"""Checks qmtool's outputs from outside, with independent readers.

    bench/outside_check.sh [BUILD_DIR] [WORK_DIR]   (runs this file)

For every store under the fixtures folder and for a few stores qmtool makes
(and damaged copies of them), it runs `probe`, `scan` and `list --json`, then
saves the store as a Unicode PST, an ANSI PST, a split PST and a compacted
PST and reads each back with readpst (`-j 0 -D`), pffinfo and pffexport;
the item counts per folder must equal what `list` says of the source's user
folders, with the deleted items the sweep recovers in Lost&Found (`scan`
names their folders).  A peer that reads a folder short in the source
itself, or leaves out a class it never writes, is noted, not failed.  It
also saves MSG files (checked with olefile and msgconvert), EML files and
MBOX files (parsed with Python's email package; attachment sizes against
`show`), an Outlook Express store (undbx) and contacts CSV files (Python's
csv module).

Prints one line per store and check ("ok" or what differs) and exits 1 when
any check failed.  Every command runs under a time limit of 120 s.
"""
import collections
import csv
import datetime
import email
import email.policy
import glob
import json
import mailbox
import os
import re
import subprocess
import sys

TIMEOUT = 120
MSG_LIMIT = 40  # MSG files checked per store

tool, work, fixtures = sys.argv[1], sys.argv[2], sys.argv[3]
env = dict(os.environ, LC_ALL="C.UTF-8", TZ=os.environ.get("TZ", "UTC"))
failures = 0


def run(args, cwd=None):
    """Runs a command; returns (exit code or "timeout", stdout, stderr)."""
    try:
        p = subprocess.run(args, cwd=cwd, env=env, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""
    return p.returncode, p.stdout, p.stderr


def report(store, check, ok, text=""):
    global failures
    if not ok:
        failures += 1
    line = f"{store} | {check} | {'ok' if ok else 'FAIL'}{(': ' + text) if text else ''}"
    print(line, flush=True)


def first_line(data):
    text = data.decode("utf-8", "replace").strip()
    return text.splitlines()[0][:160] if text else ""


def crashed(rc):
    return rc == "timeout" or (isinstance(rc, int) and (rc < 0 or rc > 2))


TOP = "<top of the user folders>"


def top_name(listing):
    """The name of the top of a PST's user folders (the depth-1 folder with
    the most subfolders)."""
    children = collections.Counter(f["parent"] for f in listing["folders"] if f["nid"] != f["parent"])
    top = [f for f in listing["folders"] if f["depth"] == 1]
    return max(top, key=lambda f: children[f["nid"]])["name"] if top else None


def source_counts(listing):
    """(folder name, item count) of the folders holding items, as `list` says."""
    counts = collections.Counter()
    top = top_name(listing)
    for f in listing["folders"]:
        if f["itemCount"]:
            counts[(TOP if f["name"] == top else f["name"], f["itemCount"])] += 1
    return counts


def scan_view(text):
    """What `scan` says a save writes: (folder name, items) of the folders
    below the top of the user folders or in Lost&Found (recovered items and
    orphans) that hold items, and (folder name, mail-like items) for the file
    outputs, which keep mails, reports and other message classes."""
    names, parents = {}, {}
    items = collections.Counter()
    mails = collections.Counter()
    skipped = collections.Counter()
    contacts = collections.Counter()
    for line in text.splitlines():
        m = re.match(r'^folder (0x[0-9a-f]+) parent=(\S+) "(.*)"', line)
        if m:
            names[m.group(1)] = m.group(3)
            parents[m.group(1)] = m.group(2)
        m = re.match(r"^item \S+ folder=(0x[0-9a-f]+) (\w+) ", line)
        if m:
            items[m.group(1)] += 1
            if m.group(2) in ("mail", "other"):
                mails[m.group(1)] += 1
            if m.group(2) in READPST_SKIPS:
                skipped[m.group(1)] += 1
            if m.group(2) == "contact":
                contacts[m.group(1)] += 1
    children = collections.Counter(parents.values())
    roots = [f for f, p in parents.items() if p == "0x0" and names[f] != "Lost&Found"]
    depth1 = [f for f, p in parents.items() if roots and p == roots[0]]
    kept = set()
    for start in [max(depth1, key=lambda f: children[f])] if depth1 else []:
        kept.add(start)
    kept |= {f for f in names if names[f] == "Lost&Found"}

    def under(f):
        seen = 0
        while f in parents and seen < 64:
            if f in kept:
                return True
            f, seen = parents[f], seen + 1
        return False

    counts = collections.Counter((names[f], n) for f, n in items.items() if under(f))
    per_folder = collections.Counter((names.get(f, f), n) for f, n in mails.items() if under(f))
    readpst_skips.clear()
    for f, n in skipped.items():
        if under(f):
            readpst_skips[names[f]] += n
    per_contacts = collections.Counter((names.get(f, f), n) for f, n in contacts.items() if under(f))
    return counts, per_folder, sum(items.values()), per_contacts


# readpst writes no tasks and no distribution lists (so on every source that
# holds them: hughbe_Outlook.pst, dist-list.pst and the made stores).
READPST_SKIPS = ("task", "distlist")
readpst_skips = collections.Counter()  # folder name -> such items, of the store being checked


def pffexport_counts(pst, out):
    """Items per folder as pffexport exports them (one directory per item)."""
    rc, _, err = run(["pffexport", "-q", "-m", "items", "-t", out, pst])
    counts = collections.Counter()
    root = out + ".export"
    if not os.path.isdir(root):
        return None, f"pffexport exit {rc}: {first_line(err)}"
    item = re.compile(r"^[A-Z][A-Za-z]*\d{5}$")
    for d, subdirs, _ in os.walk(root):
        n = sum(1 for s in subdirs if item.match(s))
        if n:
            folder = os.path.basename(d)
            counts[(TOP if folder == "Top of Personal Folders" else folder, n)] += 1
        subdirs[:] = [s for s in subdirs if not item.match(s)]
    # It writes "&" in a folder name as "_" (so Lost&Found is Lost_Found).
    counts = collections.Counter({(n.replace("Lost_Found", "Lost&Found", 1), c): k for (n, c), k in counts.items()})
    return counts, ""


def readpst_counts(pst, out, subfolders):
    """Items per folder by readpst's own summary ("N items done" counts the
    folder's subfolders too: `subfolders` maps a name to those counts)."""
    os.makedirs(out, exist_ok=True)
    rc, stdout, err = run(["readpst", "-j", "0", "-D", "-r", "-o", out, pst])
    if rc != 0:
        return None, f"readpst exit {rc}: {first_line(err) or first_line(stdout)}"
    counts = collections.Counter()
    known = set(subfolders)
    for m in re.finditer(rb'^\t"(.*)" - (\d+) items done', stdout, re.M):
        name = m.group(1).decode("utf-8", "replace")
        done = int(m.group(2))
        if name not in known:
            name = TOP
        # The top of the user folders is named after the store.
        subs = subfolders.get(name if name != TOP else None) or [0]
        # With equal names the first unmatched count is taken.
        n = done - subs.pop(0) if subs else done
        if n:
            counts[(name, n)] += 1
    return counts, ""


def folder_children(listing):
    children = collections.Counter(f["parent"] for f in listing["folders"] if f["nid"] != f["parent"])
    by_name = collections.defaultdict(list)
    for f in listing["folders"]:
        by_name[f["name"]].append(children[f["nid"]])
    top = [f for f in listing["folders"] if f["depth"] == 1]
    if top:
        by_name[None] = [max(children[f["nid"]] for f in top)]
    return by_name


def diff(expected, got):
    missing = expected - got
    extra = got - expected
    parts = []
    if missing:
        parts.append("expected " + ", ".join(f"{n}={c}" for (n, c) in sorted(missing)))
    if extra:
        parts.append("got " + ", ".join(f"{n}={c}" for (n, c) in sorted(extra)))
    return "; ".join(parts)


def merge(counters):
    """Sums per folder name over the parts of a split save."""
    total = collections.Counter()
    for c in counters:
        for (name, n), k in c.items():
            total[name] += n * k
    return collections.Counter({(name, n): 1 for name, n in total.items() if n})


def check_pst(name, label, parts, expected, store_loss=False):
    pff, rp = [], []
    problems = []
    for i, pst in enumerate(parts):
        rc, out, err = run([tool, "list", "--json", pst])
        if rc != 0:
            problems.append(f"qmtool list of {os.path.basename(pst)} exit {rc}")
            continue
        listing = json.loads(out)
        c, why = pffexport_counts(pst, f"{pst}.pff")
        if c is None:
            problems.append("pffexport: " + why)
        else:
            pff.append(c)
        c, why = readpst_counts(pst, f"{pst}.readpst", folder_children(listing))
        if c is None:
            problems.append("readpst: " + why)
        else:
            rp.append(c)
        rc, out, err = run(["pffinfo", pst])
        if rc != 0:
            problems.append(f"pffinfo exit {rc}: {first_line(err)}")
    if len(parts) > 1:
        pff, rp, expected = [merge(pff)], [merge(rp)], merge([expected])
    notes = []
    for peer, counts in (("pffexport", pff), ("readpst", rp)):
        if not counts or counts[0] == expected:
            continue
        # A folder the peer reads short in the source too (it shows the
        # same count there) is the peer's own limit, not the save's.
        src_peer = peer_on_source.get(peer)

        def by_name(c):
            total = collections.Counter()
            for (n, k), times in c.items():
                total[n] += k * times
            return total

        out_names, want_names = by_name(counts[0]), by_name(expected)
        wrong = {n for n in set(out_names) | set(want_names) if out_names[n] != want_names[n]}
        same = src_peer is not None and all(by_name(src_peer)[n] == out_names[n] for n in wrong)
        known = peer == "readpst" and all(out_names[n] == want_names[n] - readpst_skips[n] for n in wrong)
        # After a store loss (a name-to-id map that does not read) the items
        # keep no named properties: a peer may skip an appointment without
        # its times.  Fewer items are noted then, more never.
        lossy = store_loss and all(out_names[n] <= want_names[n] for n in wrong)
        why = (" (so on the source too)" if same else " (readpst writes no tasks or distribution lists)" if known else
               " (the save reported a store loss)" if lossy else "")
        (notes if same or known or lossy else problems).append(f"{peer}: {diff(expected, counts[0])}{why}")
    report(name, label, not problems, "; ".join(problems + notes))


peer_on_source = {}


def read_source_with_peers(path, d, listing):
    """The peers' counts of the source itself (None when a peer refuses it)."""
    peer_on_source.clear()
    c, _ = pffexport_counts(path, os.path.join(d, "source.pff"))
    peer_on_source["pffexport"] = c
    c, _ = readpst_counts(path, os.path.join(d, "source.readpst"), folder_children(listing))
    peer_on_source["readpst"] = c


def convert_to(src, out, fmt):
    """Converts `src` into the folder `out` as `fmt`; the problems seen so far."""
    os.makedirs(out, exist_ok=True)
    rc, _, _ = run([tool, "convert", src, out, "--to", fmt])
    return [f"convert exit {rc}"] if crashed(rc) else []


def report_counts(name, check, want, got, problems):
    """Reports a check whose files per folder were counted in `got`."""
    if got != want:
        problems.append(diff(want, got))
    report(name, check, not problems, "; ".join(problems[:6]))


def check_msg(name, src, out, listing):
    problems = convert_to(src, out, "msg")
    files = sorted(glob.glob(os.path.join(out, "*", "**", "*.msg"), recursive=True))
    try:
        import olefile
    except ImportError:
        report(name, "msg", False, "python3-olefile missing")
        return
    match = AttachmentMatch(src, listing)
    for path in files[:MSG_LIMIT]:
        short = os.path.relpath(path, out)
        if not olefile.isOleFile(path):
            problems.append(f"{short}: not a CFB file")
            continue
        with olefile.OleFileIO(path) as ole:
            streams = {"/".join(s) for s in ole.listdir()}
            for need in ("__properties_version1.0", "__nameid_version1.0/__substg1.0_00020102"):
                if need not in streams:
                    problems.append(f"{short}: no {need}")
            if not any(s.startswith("__substg1.0_001A") for s in streams):
                problems.append(f"{short}: no message class")
        eml_dir = path + ".msgconvert"
        os.makedirs(eml_dir, exist_ok=True)
        rc, _, err = run(["msgconvert", "--outfile", os.path.join(eml_dir, "m.eml"), path])
        if rc != 0:
            problems.append(f"{short}: msgconvert exit {rc}: {first_line(err)}")
            continue
        with open(os.path.join(eml_dir, "m.eml"), "rb") as f:
            msg = email.message_from_binary_file(f, policy=email.policy.default)
        if msg["subject"] is None and msg["from"] is None and msg["date"] is None:
            problems.append(f"{short}: msgconvert gives no headers")
        wrong = match.compare(msg)
        if wrong:
            problems.append(f"{short} through msgconvert: {wrong}")
    report(name, "msg", not problems, "; ".join(problems[:6]) or
           f"{min(len(files), MSG_LIMIT)} of {len(files)} files, {match.checked} with attachments compared")


def attachment_sizes(src, nid):
    rc, out, _ = run([tool, "show", src, str(nid), "--json"])
    if rc != 0:
        return None
    record = json.loads(out)
    sizes = []
    for a in record.get("attachments", []):
        if a.get("method") == 5 or "data" not in a:
            continue
        sizes.append(a["data"]["size"])
    return sorted(sizes)


def mime_attachment_sizes(msg):
    """Decoded sizes of the file attachments of the mail itself (not of the
    mails embedded in it)."""
    sizes = []

    def walk(part):
        if part.get_content_type() == "message/rfc822":
            return
        if part.is_multipart():
            for sub in part.get_payload():
                walk(sub)
            return
        if part.get_content_disposition() == "attachment" or (
                part.get_content_disposition() == "inline" and part.get_filename()):
            sizes.append(len(part.get_payload(decode=True) or b""))

    walk(msg)
    return sizes


def parse_mime(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    problems = []
    for key in ("subject", "from", "to", "date"):
        try:
            value = msg[key]
            if value is not None:
                str(value)
        except Exception as e:  # a header that does not decode
            problems.append(f"{key}: {e}")
    for d in msg.defects:
        problems.append(type(d).__name__)
    return msg, problems


class AttachmentMatch:
    """Compares the decoded attachment sizes of a MIME mail with those of its
    source item, found by subject (and send time among mails of one subject)."""

    def __init__(self, src, listing, limit=60):
        self.src, self.limit, self.checked = src, limit, 0
        self.by_subject = collections.defaultdict(list)
        for f in listing["folders"]:
            for i in f["items"]:
                if i.get("class") in ("mail", "other"):
                    self.by_subject[i.get("subject", "")].append(i)

    def compare(self, msg):
        candidates = self.by_subject.get(str(msg["subject"] or ""), [])
        if len(candidates) > 1 and msg["date"] is not None:
            try:
                sent = msg["date"].datetime.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
            except (AttributeError, ValueError):
                sent = None
            candidates = [i for i in candidates if i.get("submitted") == sent]
        if not candidates or self.checked >= self.limit or not any(i.get("attachments") for i in candidates):
            return None
        # Mails alike in subject and time are compared when their
        # attachments are alike too.
        wants = {tuple(attachment_sizes(self.src, i["nid"]) or ()) for i in candidates[:20]}
        if len(wants) != 1:
            return None
        want = list(wants.pop())
        got = sorted(mime_attachment_sizes(msg))
        self.checked += 1
        return f"attachment sizes {got} for {want}" if want != got else None


def check_eml(name, src, out, listing, want_mails):
    problems = convert_to(src, out, "eml")
    files = glob.glob(os.path.join(out, "*", "**", "*.eml"), recursive=True)
    mails = sum(n * k for (_, n), k in want_mails.items())
    if len(files) != mails:
        problems.append(f"{len(files)} files for {mails} mails")
    match = AttachmentMatch(src, listing)
    for path in sorted(files):
        with open(path, "rb") as f:
            msg, bad = parse_mime(f.read())
        short = os.path.relpath(path, out)
        problems += [f"{short}: {b}" for b in bad]
        wrong = match.compare(msg)
        if wrong:
            problems.append(f"{short}: {wrong}")
    checked = match.checked
    report(name, "eml", not problems, "; ".join(problems[:6]) or f"{len(files)} files, {checked} with attachments compared")


def check_mbox(name, src, out, want):
    problems = convert_to(src, out, "mbox")
    got = collections.Counter()
    for path in glob.glob(os.path.join(out, "*", "**", "*"), recursive=True):
        if not os.path.isfile(path):
            continue
        box = mailbox.mbox(path, create=False)
        n = 0
        for key in box.keys():
            _, bad = parse_mime(box.get_bytes(key))
            problems += [f"{os.path.basename(path)}: {b}" for b in bad]
            n += 1
        if n:
            got[(os.path.basename(path), n)] += 1
    report_counts(name, "mbox", want, got, problems)


def check_dbx(name, src, out, want):
    problems = convert_to(src, out, "dbx")
    got = collections.Counter()
    for path in glob.glob(os.path.join(out, "*", "*.dbx")):
        base = os.path.basename(path)[:-4]
        if base == "Folders":
            continue
        dest = path + ".undbx"
        os.makedirs(dest, exist_ok=True)
        rc, so, se = run(["undbx", path, dest])
        if rc != 0:
            problems.append(f"{base}.dbx: undbx exit {rc}")
        emls = glob.glob(os.path.join(dest, "**", "*.eml"), recursive=True)
        for e in emls:
            with open(e, "rb") as f:
                _, bad = parse_mime(f.read())
            problems += [f"{base}: {b}" for b in bad]
        if emls:
            # Folders of one name (Lost&Found keeps the folder names of
            # recovered items) get a number in their file name.
            if base not in {n for n, _ in want}:
                base = base.rstrip("0123456789")
            got[(base, len(emls))] += 1
    report_counts(name, "dbx", want, got, problems)


def check_csv(name, src, out, want):
    problems = convert_to(src, out, "csv")
    got = collections.Counter()
    for path in glob.glob(os.path.join(out, "*", "**", "*.csv"), recursive=True):
        with open(path, newline="", encoding="utf-8-sig") as f:
            rows = list(csv.reader(f))
        if not rows:
            problems.append(f"{os.path.basename(path)}: empty")
            continue
        widths = {len(r) for r in rows}
        if len(widths) != 1:
            problems.append(f"{os.path.basename(path)}: rows of {sorted(widths)} fields")
        if len(rows) > 1:
            got[(os.path.splitext(os.path.basename(path))[0], len(rows) - 1)] += 1
    report_counts(name, "csv", want, got, problems)


def check_store(name, path, full=True):
    d = os.path.join(work, re.sub(r"[^A-Za-z0-9_.-]", "_", name))
    os.makedirs(d, exist_ok=True)
    listing = None
    scanned = ""
    for verb, flags in (("probe", []), ("scan", []), ("list", ["--json"])):
        rc, out, err = run([tool, verb, path] + flags)
        ok = not crashed(rc)
        text = f"exit {rc}"
        if err:
            text += f", stderr: {first_line(err)}"
        if verb == "scan" and rc == 0:
            scanned = out.decode("utf-8", "replace")
        if verb == "list" and rc == 0:
            listing = json.loads(out)
            # `scan` counts what `list` shows plus orphans and recovered items.
            listed = sum(f["itemCount"] for f in listing["folders"])
            extra = listing.get("orphanItems", 0) + listing.get("recoveredItems", 0)
            scan_total = scan_view(scanned)[2]
            if scanned and listed + extra != scan_total:
                ok = False
                text += f", list {listed} + {extra} orphan/recovered but scan {scan_total}"
            elif extra:
                text += f", {extra} orphan/recovered items (Lost&Found)"
        report(name, f"{verb}", ok, text)
    if listing is None or not full:
        return
    expected, mails, _, contacts = scan_view(scanned)
    top = top_name(listing)
    expected = collections.Counter({(TOP if n == top else n, c): k for (n, c), k in expected.items()})
    read_source_with_peers(path, d, listing)
    listed = sum(n * k for (_, n), k in source_counts(listing).items())
    kept = sum(n * k for (_, n), k in expected.items())
    if kept != listed + listing.get("orphanItems", 0) + listing.get("recoveredItems", 0):
        report(name, "folders saved", True, f"{kept} items in the user folders and Lost&Found of {listed} listed")
    for label, flags in (("pst unicode", []), ("pst ansi", ["--ansi"]), ("pst split", ["--split-size", "1"]),
                         ("pst compact", ["--compact", "1071"])):
        out = os.path.join(d, label.replace(" ", "-"))
        os.makedirs(out, exist_ok=True)
        rc, stdout, err = run([tool, "convert", path, os.path.join(out, "out.pst")] + flags)
        parts = [p.decode().split(" ")[1] for p in stdout.splitlines() if p.startswith(b"part ")]
        if crashed(rc) or not parts:
            report(name, label, False, f"convert exit {rc}: {first_line(err) or first_line(stdout)}")
            continue
        check_pst(name, label, parts, expected, b"\nstore loss: " in stdout)
    check_msg(name, path, os.path.join(d, "msg"), listing)
    check_eml(name, path, os.path.join(d, "eml"), listing, mails)
    check_mbox(name, path, os.path.join(d, "mbox"), mails)
    check_dbx(name, path, os.path.join(d, "dbx"), mails)
    check_csv(name, path, os.path.join(d, "csv"), contacts)


def made_stores():
    made = os.path.join(work, "made")
    os.makedirs(made, exist_ok=True)
    stores = []
    for layout, extra in (("ansi", []), ("unicode", []), ("unicode-4k", []), ("unicode-4k", ["--ost"]),
                          ("ansi", ["--encoding", "cyclic"])):
        label = layout + "".join(extra).replace("--", "-").replace("encoding", "")
        path = os.path.join(made, label + ".pst")
        run([tool, "make-store", path, "--layout", layout, "--folders", "4", "--items", "60",
             "--attachment-kb", "24", "--seed", "5"] + extra)
        stores.append((f"made/{label}", path, True))
    # Damaged copies: cut in half, and with every 97th byte of the second half changed.
    src = os.path.join(made, "unicode.pst")
    data = open(src, "rb").read()
    cut = os.path.join(made, "unicode-cut.pst")
    open(cut, "wb").write(data[: len(data) // 2])
    stores.append(("made/unicode-cut", cut, True))
    flipped = bytearray(data)
    for i in range(len(data) // 2, len(data), 97):
        flipped[i] ^= 0x5A
    flip = os.path.join(made, "unicode-flipped.pst")
    open(flip, "wb").write(bytes(flipped))
    stores.append(("made/unicode-flipped", flip, True))
    return stores


def main():
    only = os.environ.get("ONLY")
    stores = []
    for path in sorted(glob.glob(os.path.join(fixtures, "**", "*"), recursive=True)):
        rel = os.path.relpath(path, fixtures)
        if not os.path.isfile(path) or rel.endswith(".md") or rel.startswith("reference"):
            continue
        stores.append((rel, path, not rel.startswith("fragments")))
    stores += made_stores()
    for name, path, full in stores:
        if only and only not in name:
            continue
        check_store(name, path, full)
    print(f"failed checks: {failures}")
    return 1 if failures else 0


sys.exit(main())
