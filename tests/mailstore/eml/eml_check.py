# Black-box reading of an RFC 5322 file with Python's email package (policy
# default).  Prints "key|value" lines: headers, the MIME structure, body
# texts, attachments (SHA-1 and size), embedded messages with a prefix, and
# the raw form checks (CRLF line ends, longest line, defects).
import email, hashlib, sys
from email import policy

raw = open(sys.argv[1], 'rb').read()
lines = raw.split(b'\n')
print('crlf|%s' % ('yes' if all(l.endswith(b'\r') for l in lines[:-1]) else 'no'))
print('maxline|%d' % max(len(l.rstrip(b'\r')) for l in lines))
msg = email.message_from_bytes(raw, policy=policy.default)

def structure(p):
    if p.is_multipart() and p.get_content_type() != 'message/rfc822':
        return p.get_content_type() + '(' + ','.join(structure(c) for c in p.iter_parts()) + ')'
    return p.get_content_type()

def leaves(p):
    if p.is_multipart() and p.get_content_type() != 'message/rfc822':
        for c in p.iter_parts():
            yield from leaves(c)
    else:
        yield p

def digest(b):
    return 'sha1:%s:%d' % (hashlib.sha1(b).hexdigest(), len(b))

def dump(m, prefix):
    for name in ('Subject', 'From', 'To', 'Cc', 'Bcc', 'Date', 'Message-ID', 'Importance',
                 'X-Priority', 'MIME-Version', 'Received', 'X-Mailer', 'X-Note', 'In-Reply-To', 'References'):
        for v in m.get_all(name, []):
            print('%shdr:%s|%s' % (prefix, name.lower(), str(v)))
    print('%sheadercount:content-type|%d' % (prefix, len(m.get_all('Content-Type', []))))
    print('%sstructure|%s' % (prefix, structure(m)))
    print('%sdefects|%d' % (prefix, len(m.defects) + sum(len(p.defects) for p in leaves(m))))
    n = 0
    for part in leaves(m):
        ct = part.get_content_type()
        if ct == 'message/rfc822':
            inner = part.get_payload()[0]
            n += 1
            print('%sembedded:%s|%d' % (prefix, part.get_filename() or '', n))
            dump(inner, prefix + 'msg%d.' % n)
            continue
        disp = part.get_content_disposition()
        if ct in ('text/plain', 'text/html') and (disp is None or (disp == 'inline' and not part.get_filename())):
            print('%s%s|%s' % (prefix, ct, part.get_content().replace('\r', '\\r').replace('\n', '\\n')))
            print('%s%s:charset|%s' % (prefix, ct, part.get_content_charset()))
        else:
            data = part.get_payload(decode=True) or b''
            key = part.get_filename() or ''
            print('%s%s:%s|%s' % (prefix, disp or 'part', key, digest(data)))
            print('%s%s:%s:type|%s' % (prefix, disp or 'part', key, ct))
            if part['Content-ID']:
                print('%s%s:%s:cid|%s' % (prefix, disp or 'part', key, part['Content-ID']))

dump(msg, '')
