# The office suite at its own limit, for bench_office: resident office
# processes fed directly through python3-uno (load, store as PDF, close),
# and the documents both sides convert, made by the suite itself.
#
#   office_limit.py make <program folder> <state folder> <documents folder> <small> <large>
#   office_limit.py serve <program folder> <state folder> <processes>
#
# "serve" starts the processes, prints "ready" once each accepts, then reads
# commands from standard input, one a line:
#   run <list file> <output folder>  converts the listed documents, each
#                                    process taking the next; prints
#                                    "done <seconds> <failures>"
#   restart                          fresh processes (fresh profiles); "ready"
#   quit
# Run with Debian's /usr/bin/python3 (the suite's binding).
import os, shutil, subprocess, sys, threading, time, random

program = sys.argv[2].rstrip('/') + '/'
sys.path.insert(0, program)
os.environ.setdefault('URE_BOOTSTRAP', 'vnd.sun.star.pathname:' + program + 'fundamentalrc')
import uno
from com.sun.star.beans import PropertyValue

PROFILE_SETTINGS = '''<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="FirstStartWizardCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/RecoveryInfo"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/AutoSave"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseLocking" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
'''

EXPORT = {'.doc': 'writer_pdf_Export', '.docx': 'writer_pdf_Export', '.odt': 'writer_pdf_Export',
          '.xls': 'calc_pdf_Export', '.xlsx': 'calc_pdf_Export', '.ods': 'calc_pdf_Export',
          '.ppt': 'impress_pdf_Export', '.pptx': 'impress_pdf_Export', '.odp': 'impress_pdf_Export'}


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


class Office:
    """One resident office process and the connection to it."""
    counter = 0

    def __init__(self, state):
        Office.counter += 1
        self.folder = os.path.join(state, 'office-%d-%d' % (os.getpid(), Office.counter))
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.copytree(seeded_template(state), os.path.join(self.folder, 'profile'))
        self.pipe = 'benchlimit%d%d%d' % (os.getpid(), Office.counter, random.randrange(1 << 30))
        self.process = subprocess.Popen(
            [program + 'soffice.bin', '--headless', '--invisible', '--norestore', '--nologo', '--nodefault',
             '--nofirststartwizard', '--nolockcheck', '-env:UserInstallation=' + url(os.path.join(self.folder, 'profile')),
             '--accept=pipe,name=%s;urp;StarOffice.ComponentContext' % self.pipe],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
        until = time.monotonic() + 120
        while True:
            try:
                ctx = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % self.pipe)
                break
            except Exception:
                if time.monotonic() > until or self.process.poll() is not None:
                    raise RuntimeError('the office did not accept')
                time.sleep(0.05)
        self.desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)

    def convert(self, source, target):
        document = self.desktop.loadComponentFromURL(url(source), '_blank', 0, (prop('Hidden', True),))
        if document is None:
            raise RuntimeError('did not open: ' + source)
        try:
            document.storeToURL(url(target), (prop('FilterName', EXPORT[os.path.splitext(source)[1].lower()]),))
        finally:
            document.close(True)

    def end(self):
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.process.wait(10)
        except Exception:
            os.killpg(self.process.pid, 9)
            self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def seeded_template(state):
    template = os.path.join(state, 'template')
    if not os.path.exists(os.path.join(template, 'seeded')):
        shutil.rmtree(template, ignore_errors=True)
        os.makedirs(os.path.join(template, 'user'))
        with open(os.path.join(template, 'user', 'registrymodifications.xcu'), 'w') as f:
            f.write(PROFILE_SETTINGS)
        subprocess.run([program + 'soffice.bin', '--headless', '--norestore', '--nologo', '--nodefault',
                        '-env:UserInstallation=' + url(template), '--terminate_after_init'],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        open(os.path.join(template, 'seeded'), 'w').close()
    return template


def start_all(state, count):
    seeded_template(state)  # once, before the processes start side by side
    offices = [None] * count
    errors = []

    def one(i):
        try:
            offices[i] = Office(state)
        except Exception as e:
            errors.append(e)
    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return offices


def run(offices, files, outdir):
    queue = list(reversed(files))
    lock = threading.Lock()
    failures = [0]

    def work(office):
        while True:
            with lock:
                if not queue:
                    return
                source = queue.pop()
            target = os.path.join(outdir, os.path.splitext(os.path.basename(source))[0] + '.pdf')
            try:
                office.convert(source, target)
            except Exception as e:
                sys.stderr.write('office_limit: %s: %s\n' % (source, e))
                with lock:
                    failures[0] += 1
    start = time.monotonic()
    threads = [threading.Thread(target=work, args=(o,)) for o in offices]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - start, failures[0]


def serve(state, count):
    offices = start_all(state, count)
    print('ready', flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == 'run':
            with open(words[1]) as f:
                files = [l.strip() for l in f if l.strip()]
            seconds, failures = run(offices, files, words[2])
            print('done %.4f %d' % (seconds, failures), flush=True)
        elif words[0] == 'restart':
            for o in offices:
                o.end()
            offices = start_all(state, count)
            print('ready', flush=True)
        elif words[0] == 'quit':
            break
    for o in offices:
        o.end()


# ---- the documents --------------------------------------------------------------------

WORDS = ('alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa '
         'quebec romeo sierra tango uniform victor whiskey xray yankee zulu').split()


def sentence(rng, n):
    return ' '.join(rng.choice(WORDS) for _ in range(n)).capitalize() + '.'


def text_document(desktop, rng, paragraphs, tables):
    doc = desktop.loadComponentFromURL('private:factory/swriter', '_blank', 0, (prop('Hidden', True),))
    text = doc.Text
    cursor = text.createTextCursor()
    for i in range(paragraphs):
        if i % 25 == 0:
            cursor.setPropertyValue('ParaStyleName', 'Heading 1')
            text.insertString(cursor, 'Section %d %s' % (i // 25 + 1, rng.choice(WORDS)), False)
            text.insertControlCharacter(cursor, 0, False)
            cursor.setPropertyValue('ParaStyleName', 'Standard')
        text.insertString(cursor, ' '.join(sentence(rng, rng.randint(6, 14)) for _ in range(rng.randint(2, 5))), False)
        text.insertControlCharacter(cursor, 0, False)
    for t in range(tables):
        table = doc.createInstance('com.sun.star.text.TextTable')
        table.initialize(6, 4)
        text.insertTextContent(cursor, table, False)
        for r in range(6):
            for c in range(4):
                table.getCellByName('ABCD'[c] + str(r + 1)).setString(rng.choice(WORDS) + ' %d' % rng.randint(1, 999))
        text.insertControlCharacter(cursor, 0, False)
    return doc


def sheet_document(desktop, rng, rows, sheets):
    doc = desktop.loadComponentFromURL('private:factory/scalc', '_blank', 0, (prop('Hidden', True),))
    while doc.Sheets.Count < sheets:
        doc.Sheets.insertNewByName('Sheet%d' % (doc.Sheets.Count + 1), doc.Sheets.Count)
    for s in range(sheets):
        sheet = doc.Sheets.getByIndex(s)
        data = []
        for r in range(rows):
            data.append((rng.choice(WORDS), float(rng.randint(1, 100000)) / 100, float(r), rng.choice(WORDS) + ' ' + rng.choice(WORDS)))
        sheet.getCellRangeByName('A1:D%d' % rows).setDataArray(tuple(data))
        sheet.getCellRangeByName('E1').setFormula('=SUM(B1:B%d)' % rows)
    return doc


def slide_document(desktop, rng, slides):
    doc = desktop.loadComponentFromURL('private:factory/simpress', '_blank', 0, (prop('Hidden', True),))
    pages = doc.DrawPages
    while pages.Count < slides:
        pages.insertNewByIndex(pages.Count - 1)
    for i in range(slides):
        page = pages.getByIndex(i)
        for k in range(2):
            shape = doc.createInstance('com.sun.star.drawing.TextShape')
            page.add(shape)
            point = uno.createUnoStruct('com.sun.star.awt.Point')
            point.X, point.Y = 2000, 2000 + k * 6000
            size = uno.createUnoStruct('com.sun.star.awt.Size')
            size.Width, size.Height = 22000, 5000
            shape.Position, shape.Size = point, size
            shape.String = 'Slide %d: ' % (i + 1) + sentence(rng, rng.randint(5, 20))
    return doc


def without_preview(path):
    """Drops the summary stream, which the suite fills with a preview
    picture of some 440 KB, from a compound file (libgsf through
    GObject introspection)."""
    import gi
    gi.require_version('Gsf', '1')
    from gi.repository import Gsf

    def copy(source, target):
        for i in range(source.num_children()):
            name = source.name_by_index(i)
            if name == '\x05SummaryInformation':
                continue
            child = source.child_by_index(i)
            if child.num_children() >= 0:
                out = target.new_child(name, True)
                copy(child, out)
            else:
                out = target.new_child(name, False)
                size = child.props.size
                if size:
                    out.write(child.read(size))
            out.close()
    source = Gsf.InfileMSOle.new(Gsf.InputStdio.new(path))
    temp = path + '.tmp'
    output = Gsf.OutputStdio.new(temp)
    target = Gsf.OutfileMSOle.new(output)
    copy(source, target)
    target.close()  # closes the file too
    os.replace(temp, path)


FORMATS = [('.doc', 'MS Word 97', 'text'), ('.docx', 'MS Word 2007 XML', 'text'),
           ('.xls', 'MS Excel 97', 'sheet'), ('.xlsx', 'Calc MS Excel 2007 XML', 'sheet'),
           ('.ppt', 'MS PowerPoint 97', 'slides'), ('.pptx', 'Impress MS PowerPoint 2007 XML', 'slides')]


def make(state, folder, small, large):
    office = Office(state)
    rng = random.Random(20240601)
    os.makedirs(os.path.join(folder, 'small'), exist_ok=True)
    os.makedirs(os.path.join(folder, 'large'), exist_ok=True)

    def store(doc, path, filt):
        doc.storeToURL(url(path), (prop('FilterName', filt),))
        doc.close(True)
        if path.endswith('.ppt'):
            without_preview(path)

    def build(kind, scale):
        if kind == 'text':
            return text_document(office.desktop, rng, scale, max(0, scale // 20))
        if kind == 'sheet':
            return sheet_document(office.desktop, rng, scale * 2, 1 + scale // 60)
        return slide_document(office.desktop, rng, max(1, scale // 4))
    try:
        for i in range(small):
            ext, filt, kind = FORMATS[i % len(FORMATS)]
            # Sizes spread between the smallest document of each format and
            # about 50 KB.
            scale = rng.randint(1, 40)
            path = os.path.join(folder, 'small', 's%03d%s' % (i, ext))
            store(build(kind, scale), path, filt)
            # Kept within the set's bounds: a file above 50 KB is made again smaller.
            while os.path.getsize(path) > 50 * 1024 and scale > 1:
                scale = scale // 2
                store(build(kind, scale), path, filt)
        for i in range(large):
            ext, filt, kind = FORMATS[i % len(FORMATS)]
            path = os.path.join(folder, 'large', 'l%03d%s' % (i, ext))
            store(build(kind, 600 + rng.randint(0, 300)), path, filt)
    finally:
        office.end()


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]))
    elif sys.argv[1] == 'serve':
        serve(sys.argv[3], int(sys.argv[4]))
