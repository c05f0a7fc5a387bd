# Lists a mailbox through Python's imaplib (an IMAP client independent of
# ours): one line per message, tab-separated:
#   folder, flags (sorted, comma-separated), INTERNALDATE (Unix seconds),
#   subject, sender address, SHA-256 of each leaf part with a file name
#   (sorted, comma-separated), depth of embedded messages.
# Usage: imap_listing.py HOST PORT CAFILE USER PASSWORD
import email
import email.header
import email.policy
import email.utils
import hashlib
import imaplib
import re
import ssl
import sys

host, port, cafile, user, password = sys.argv[1:6]
context = ssl.create_default_context(cafile=cafile)
imap = imaplib.IMAP4(host, int(port))
imap.starttls(ssl_context=context)
imap.login(user, password)


def decode(value):
    if value is None:
        return ""
    return str(email.header.make_header(email.header.decode_header(str(value))))


def depth(message):
    deepest = 0
    for part in message.walk():
        if part.get_content_type() == "message/rfc822":
            inner = part.get_payload()
            inner = inner[0] if isinstance(inner, list) else inner
            deepest = max(deepest, 1 + depth(inner))
    return deepest


def file_hashes(message, out):
    if message.is_multipart():
        for part in message.get_payload():
            if part.get_content_type() == "message/rfc822":
                continue  # an embedded message's own attachments are its own
            file_hashes(part, out)
        return
    if message.get_filename():
        out.append(hashlib.sha256(message.get_payload(decode=True) or b"").hexdigest())


typ, boxes = imap.list()
for line in boxes:
    match = re.match(rb'\((.*?)\) "(.*)" (.*)', line)
    name = match.group(3).decode()
    if name.startswith('"'):
        name = name[1:-1]
    if "\\Noselect" in match.group(1).decode():
        continue
    imap.select('"%s"' % name, readonly=True)
    typ, data = imap.search(None, "ALL")
    for number in data[0].split():
        typ, parts = imap.fetch(number, "(FLAGS INTERNALDATE RFC822)")
        meta = parts[0][0].decode()
        raw = parts[0][1]
        flags = sorted(f for f in re.search(r"FLAGS \((.*?)\)", meta).group(1).split() if f != "\\Recent")
        when = imaplib.Internaldate2tuple(parts[0][0])
        import time
        seconds = int(time.mktime(when)) if when else 0
        message = email.message_from_bytes(raw)
        hashes = []
        file_hashes(message, hashes)
        sender = email.utils.parseaddr(decode(message.get("From")))[1]
        subject = decode(message.get("Subject")).replace("\t", " ").replace("\n", " ")
        print("\t".join([name, ",".join(flags), str(seconds), subject, sender, ",".join(sorted(hashes)),
                         str(depth(message))]))
imap.logout()
