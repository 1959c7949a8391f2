# The office bridge: run by the converter's office workers with the suite's
# Python-UNO binding (platform/office_suite.cpp builds this file's text into
# the converter and starts it as `python3 -c <text> <pipe> <seconds>`).
#
# It connects to the office's pipe <pipe>, retrying for <seconds>, has the
# office warm up (below), and then serves one request line at a time on
# descriptor 3 (a socket of ours), answering on the same, one JSON object a
# line:
#   first line  {"ready": true}, or {"error": text} when no connection came
#   request     {"op": "get" | "put" | "call" | "ping" | "release",
#                "obj": n, "name": member, "args": [...], "value": v,
#                "release": [n, ...]}
#   answer      {"result": v} or {"error": the office's message}
# Answers come in the order of the requests. A release that says
# "reply": false gets no answer, nor does any request that fails with it.
# Objects of the office stay here, named by numbers ({"$obj": n}); members
# are found by name ignoring case. The objects every document needs are made
# once and kept, never let go of: 1 the service manager, 2 the desktop, 3 the
# file access. Any request may carry the objects to let go of ("release"),
# so that letting go costs no round trip of its own. An argument may be a
# struct ({"$struct": type, "members": [[name, v], ...]}), an omitted one
# ({"$omitted": true}) or a call the bridge makes where the argument is used
# ({"$call": {"obj": n, "name": member, "args": [...]}}). When reading the
# requests ends, however it ends, the bridge answers what it has read and
# ends.
import os, sys, json, time, threading, queue
import uno
from com.sun.star.beans import PropertyValue
# Each kind of document a job may bring, made by the office itself: saved
# in its format, loaded back and exported as PDF once, in the worker's own
# folder, before the worker is ready. A fresh office loads a kind's code,
# its import filter and the export on first use; a job's document would
# pay for that instead.
WARM = (('swriter', 'MS Word 97', '.doc', 'writer_pdf_Export'),
        ('swriter', 'MS Word 2007 XML', '.docx', 'writer_pdf_Export'),
        ('scalc', 'MS Excel 97', '.xls', 'calc_pdf_Export'),
        ('scalc', 'Calc MS Excel 2007 XML', '.xlsx', 'calc_pdf_Export'),
        ('simpress', 'MS PowerPoint 97', '.ppt', 'impress_pdf_Export'),
        ('simpress', 'Impress MS PowerPoint 2007 XML', '.pptx', 'impress_pdf_Export'))
def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p
def warm(desktop):
    hidden = (prop('Hidden', True),)
    pdf = os.path.abspath('warm.pdf')
    for factory, kind, ext, export in WARM:
        path = os.path.abspath('warm' + ext)
        try:
            for source, target, filt in (('private:factory/' + factory, path, kind),
                                         (uno.systemPathToFileUrl(path), pdf, export)):
                d = desktop.loadComponentFromURL(source, '_blank', 0, hidden)
                try:
                    d.storeToURL(uno.systemPathToFileUrl(target), (prop('FilterName', filt),))
                finally:
                    d.close(True)
        except Exception:
            pass
        for f in (path, pdf):
            try:
                os.remove(f)
            except OSError:
                pass
def main():
    reader = os.fdopen(3, 'r', encoding='utf-8', closefd=False)
    writer = os.fdopen(3, 'w', encoding='utf-8', closefd=False)
    pipe, limit = sys.argv[1], float(sys.argv[2])
    def send(obj):
        writer.write(json.dumps(obj) + '\n'); writer.flush()
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
    until = time.monotonic() + limit
    while True:
        try:
            ctx = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
            break
        except Exception as e:
            if time.monotonic() > until:
                send({'error': 'No connection to the office: %s' % e}); return
            time.sleep(0.05)
    manager = ctx.ServiceManager
    objects = {1: manager, 2: manager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx),
               3: manager.createInstanceWithContext('com.sun.star.ucb.SimpleFileAccess', ctx)}
    warm(objects[2])
    counter = [3]
    spelled = {}
    def resolve(obj, name):
        low = name.lower()
        for n in (spelled.get(low), name):
            if n:
                try:
                    return getattr(obj, n)
                except AttributeError:
                    pass
        for n in dir(obj):
            if n.lower() == low:
                spelled[low] = n
                return getattr(obj, n)
        raise AttributeError('Unknown name: ' + name)
    def member(obj, name):
        low = name.lower()
        for n in dir(obj):
            if n.lower() == low:
                return n
        return name
    def decode(v, inner=False):
        if isinstance(v, list):
            items = tuple(decode(x, True) for x in v)
            if inner and items and all(isinstance(x, PropertyValue) for x in items):
                return uno.Any('[]com.sun.star.beans.PropertyValue', items)
            return items
        if isinstance(v, dict):
            if '$obj' in v:
                return objects[v['$obj']]
            if '$opened' in v:
                done, r = v['$opened']
                if done:
                    return r
                raise r
            if '$call' in v:
                c = v['$call']
                return resolve(objects[c['obj']], c['name'])(*[decode(a) for a in c.get('args', [])])
            if '$struct' in v:
                s = uno.createUnoStruct(v['$struct'])
                for k, x in v['members']:
                    setattr(s, k, decode(x, True))
                return s
            if '$omitted' in v:
                return None
        return v
    def encode(v):
        if v is None or isinstance(v, (bool, int, float, str)):
            return v
        if isinstance(v, tuple):
            return [encode(x) for x in v]
        if type(v).__name__ == 'pyuno':
            counter[0] += 1
            objects[counter[0]] = v
            return {'$obj': counter[0]}
        return str(v)
    # A stream that a request passes is opened as soon as the request is
    # read: the office opens it beside the close it may still be serving for
    # the job before (which nobody waits for), rather than after it. Opening
    # a file for reading depends on no earlier request.
    def open_early(v):
        if isinstance(v, list):
            for x in v:
                open_early(x)
        elif isinstance(v, dict):
            c = v.get('$call')
            if isinstance(c, dict) and c.get('obj') == 3 and str(c.get('name', '')).lower() == 'openfileread':
                try:
                    v['$opened'] = (True, decode(v))
                except Exception as e:
                    v['$opened'] = (False, e)
            else:
                for x in v.values():
                    open_early(x)
    requests = queue.Queue()
    def read_requests():
        # However reading ends, the bridge ends with it.
        try:
            for line in reader:
                try:
                    m = json.loads(line)
                    open_early(m.get('args', []))
                except Exception as e:
                    m = e
                requests.put(m)
        finally:
            requests.put(None)
    threading.Thread(target=read_requests, daemon=True).start()
    send({'ready': True})
    while True:
        m = requests.get()
        if m is None:
            break
        answer = True
        try:
            if isinstance(m, Exception):
                raise m
            answer = m.get('reply', True)
            for i in m.get('release', ()):
                if i > 3:
                    objects.pop(i, None)
            op = m['op']
            if op == 'release':
                if answer:
                    send({'result': None})
                continue
            if op == 'ping':
                send({'result': True}); continue
            obj = objects[m['obj']]
            name = m['name']
            args = [decode(a) for a in m.get('args', [])]
            if op == 'get':
                r = resolve(obj, name)
                if callable(r) and not args:
                    r = r()
                elif args:
                    r = r(*args)
            elif op == 'put':
                setattr(obj, member(obj, name), decode(m['value'], True)); r = None
            else:
                r = resolve(obj, name)(*args)
            send({'result': encode(r)})
        except Exception as e:
            if answer:
                msg = getattr(e, 'Message', None) or str(e) or type(e).__name__
                send({'error': msg})
if __name__ == '__main__':
    main()
