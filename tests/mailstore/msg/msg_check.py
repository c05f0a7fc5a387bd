# Black-box check of a .msg file: opens it with olefile, checks the layout
# rules of [MS-OXMSG] and prints every property as "path|TAG|value".
# Exit status 1 with "ERROR ..." lines when a rule is broken.
import hashlib, struct, sys, olefile

CODECS = {932: 'cp932', 936: 'gbk', 949: 'cp949', 950: 'cp950', 65001: 'utf-8'}
errors = []
out = []
o = olefile.OleFileIO(sys.argv[1])
if o.root.clsid != '00020D0B-0000-0000-C000-000000000046':
    errors.append('root clsid ' + o.root.clsid)

def read(path):
    return o.openstream(path).read()

def exists(path, kind):
    return o.exists(path) and o.get_type(path) == kind

# Named property map (top level only).
names = {}
if not exists('__nameid_version1.0', olefile.STGTY_STORAGE):
    errors.append('no __nameid_version1.0')
else:
    g = read('__nameid_version1.0/__substg1.0_00020102')
    e = read('__nameid_version1.0/__substg1.0_00030102')
    s = read('__nameid_version1.0/__substg1.0_00040102')
    guids = {1: '00020328-0000-0000-C000-000000000046', 2: '00020329-0000-0000-C000-000000000046'}
    for i in range(0, len(g), 16):
        guids[3 + i // 16] = olefile.olefile._clsid(g[i:i + 16])
    import zlib
    for i in range(0, len(e), 8):
        a, b = struct.unpack('<II', e[i:i + 8])
        kind, gi, pi = b & 1, (b >> 1) & 0x7FFF, b >> 16
        if kind:
            n = struct.unpack('<I', s[a:a + 4])[0]
            raw = s[a + 4:a + 4 + n]
            key = zlib.crc32(raw, 0xFFFFFFFF) ^ 0xFFFFFFFF
            names[0x8000 + pi] = 'S:%s:%s' % (guids.get(gi), raw.decode('utf-16le'))
        else:
            key = a
            names[0x8000 + pi] = 'N:%s:%04X' % (guids.get(gi), a)
        bucket = '__nameid_version1.0/__substg1.0_%04X0102' % (0x1000 + ((key ^ (gi << 1 | kind)) % 0x1F))
        if not exists(bucket, olefile.STGTY_STREAM) or struct.pack('<II', key, b) not in \
                [read(bucket)[j:j + 8] for j in range(0, o.get_size(bucket), 8)]:
            errors.append('named property %04X missing from its hash bucket' % (0x8000 + pi))

codepage = None
def text(raw, t):
    if t & 0xFFF == 0x1F:
        return raw.decode('utf-16le')
    return raw.decode(CODECS.get(codepage, 'cp%d' % (codepage or 1252)))

def value(data):
    if len(data) <= 32:
        return data.hex()
    return 'sha1:' + hashlib.sha1(data).hexdigest() + ':%d' % len(data)

def walk(path, hdr):
    global codepage
    props = read(path + '__properties_version1.0')
    if (len(props) - hdr) % 16:
        errors.append(path + ': property stream size %d' % len(props))
    entries = [props[i:i + 16] for i in range(hdr, len(props), 16)]
    for en in entries:
        tag = struct.unpack('<I', en[:4])[0]
        if tag == 0x3FFD0003:
            codepage = struct.unpack('<I', en[8:12])[0]
    for en in entries:
        tag, flags = struct.unpack('<II', en[:8])
        pid, t = tag >> 16, tag & 0xFFFF
        label = names.get(pid, '%08X' % tag) if pid >= 0x8000 else '%08X' % tag
        if pid >= 0x8000:
            if pid not in names:
                errors.append(path + ': unmapped named id %04X' % pid)
            label += '/%04X' % t
        sname = path + '__substg1.0_%08X' % tag
        size = struct.unpack('<I', en[8:12])[0]
        if t == 0x0D:
            if size != 0xFFFFFFFF or not exists(sname, olefile.STGTY_STORAGE):
                errors.append(path + ': object %08X' % tag)
            v = '<storage>'
        elif t in (0x1E, 0x1F, 0x102, 0x48):
            if not exists(sname, olefile.STGTY_STREAM):
                errors.append(path + ': no stream for %08X' % tag)
                continue
            data = read(sname)
            extra = {0x1F: 2, 0x1E: 1}.get(t, 0)
            if size != len(data) + extra:
                errors.append(path + ': size %d of %08X, stream %d' % (size, tag, len(data)))
            v = text(data, t) if t in (0x1E, 0x1F) else value(data)
        elif t & 0x1000:
            if not exists(sname, olefile.STGTY_STREAM):
                errors.append(path + ': no stream for %08X' % tag)
                continue
            data = read(sname)
            if size != len(data):
                errors.append(path + ': size of %08X' % tag)
            if t in (0x101E, 0x101F, 0x1102):
                step = 8 if t == 0x1102 else 4
                vals = []
                for i in range(len(data) // step):
                    n = struct.unpack('<I', data[i * step:i * step + 4])[0]
                    vs = read(sname + '-%08X' % i)
                    if len(vs) != n:
                        errors.append(path + ': length of value %d of %08X' % (i, tag))
                    vals.append(text(vs, t)[:-1] if t != 0x1102 else value(vs))
                v = '[' + ','.join(vals) + ']'
            else:
                v = value(data)
        else:
            width = {0x02: 'h', 0x03: 'i', 0x0A: 'i', 0x0B: 'B'}.get(t, 'q')
            v = '%d' % struct.unpack_from('<' + width, en, 8)[0]
        v = v.replace('\r', '\\r').replace('\n', '\\n')
        out.append('%s|%s|%s' % (path or '/', label, v))
    counts = struct.unpack('<IIII', props[8:24]) if hdr >= 24 else None
    kids = sorted(set(e[len(path.split('/')) - 1] for e in o.listdir(storages=True)
                      if '/'.join(e).startswith(path) and len(e) >= len(path.split('/'))))
    recips = [k for k in kids if k.startswith('__recip_version1.0_#')]
    atts = [k for k in kids if k.startswith('__attach_version1.0_#')]
    if counts and (counts[2] != len(recips) or counts[3] != len(atts)):
        errors.append(path + ': counts %s, storages %d/%d' % (counts, len(recips), len(atts)))
    for i, r in enumerate(recips):
        if r != '__recip_version1.0_#%08X' % i:
            errors.append(path + ': recipient storage ' + r)
        walk(path + r + '/', 8)
    for i, a in enumerate(atts):
        if a != '__attach_version1.0_#%08X' % i:
            errors.append(path + ': attachment storage ' + a)
        walk(path + a + '/', 8)
        if exists(path + a + '/__substg1.0_3701000D', olefile.STGTY_STORAGE):
            walk(path + a + '/__substg1.0_3701000D/', 24)

# [MS-CFB] 2.6.4: the children of each storage form a search tree ordered by
# name length, then by the upper-cased names.
def cfb_key(name):
    return (len(name), name.upper())

def in_order(sid, seen):
    if sid == olefile.NOSTREAM or sid in seen:
        return []
    seen.add(sid)
    d = o.direntries[sid] or o._load_direntry(sid)
    return in_order(d.sid_left, seen) + [d.name] + in_order(d.sid_right, seen)

# ... and a red-black tree: black root, no red node with a red child, the
# same number of black nodes on every path.
def black_height(sid, parent_red):
    if sid == olefile.NOSTREAM:
        return 1
    d = o.direntries[sid]
    red = d.color == 0
    if red and parent_red:
        raise ValueError('red child of a red node')
    left, right = black_height(d.sid_left, red), black_height(d.sid_right, red)
    if left != right:
        raise ValueError('black heights differ')
    return left + (0 if red else 1)

for d in [o.root] + [e for e in o.direntries if e is not None and e.entry_type == olefile.STGTY_STORAGE]:
    names_in_order = [cfb_key(n) for n in in_order(d.sid_child, set())]
    if names_in_order != sorted(set(names_in_order)):
        errors.append('directory tree of %s is not ordered' % d.name)
    try:
        if d.sid_child != olefile.NOSTREAM and o.direntries[d.sid_child].color == 0:
            raise ValueError('red root')
        black_height(d.sid_child, False)
    except ValueError as e:
        errors.append('directory tree of %s is not red-black: %s' % (d.name, e))

walk('', 32)
for e in o.listdir(streams=False, storages=True):
    print('storage:%s|1' % '/'.join(e))
for line in out:
    print(line)
for e in errors:
    print('ERROR ' + e)
sys.exit(1 if errors else 0)
