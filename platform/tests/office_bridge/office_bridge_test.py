# The office bridge's protocol, the bridge run as the converter runs it (its
# socket as descriptor 3) over the stand-in binding beside this file, whose
# office records every step it is asked for.
import json
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BRIDGE = os.path.join(HERE, '..', '..', 'office_bridge.py')
PYTHON = '/usr/bin/python3'
# Bounds a bridge that hangs, so that a fault fails its case instead of
# stopping the run; no case depends on how fast anything is.
PATIENCE = 60
ERROR = object()


class Bridge:
    """One bridge process, our end of its socket, and its office's record."""

    def __init__(self, office=None, seconds=30):
        self.folder = tempfile.mkdtemp(prefix='office-bridge-')
        self.log = os.path.join(self.folder, 'office.log')
        ours, theirs = socket.socketpair()
        ours.settimeout(PATIENCE)
        self.socket, self.pending = ours, b''
        self.warming = 0  # steps of the office before the bridge was ready
        env = dict(os.environ, PYTHONPATH=HERE, PYTHONDONTWRITEBYTECODE='1', FAKE_OFFICE_LOG=self.log,
                   FAKE_OFFICE=json.dumps(office or {}))
        fd = theirs.fileno()

        def as_descriptor_3():
            if fd != 3:
                os.dup2(fd, 3)
            os.set_inheritable(3, True)

        with open(os.path.join(self.folder, 'bridge.err'), 'w') as err:
            self.process = subprocess.Popen([PYTHON, BRIDGE, 'pipe-of-the-test', str(seconds)], cwd=self.folder,
                                            env=env, close_fds=False, preexec_fn=as_descriptor_3, stderr=err)
        theirs.close()

    def send(self, *requests):
        """Requests (objects, or bytes as they stand) written in one piece."""
        data = b''.join(r if isinstance(r, bytes) else json.dumps(r).encode() + b'\n' for r in requests)
        self.socket.sendall(data)

    def line(self):
        """The next line the bridge writes, b'' at its end."""
        while b'\n' not in self.pending:
            got = self.socket.recv(65536)
            if not got:
                rest, self.pending = self.pending, b''
                return rest
            self.pending += got
        line, self.pending = self.pending.split(b'\n', 1)
        return line + b'\n'

    def answer(self):
        line = self.line()
        if not line:
            raise AssertionError('the bridge ended without an answer: ' + self.errors())
        return json.loads(line)

    def ask(self, request):
        self.send(request)
        return self.answer()

    def ready(self):
        hello = self.answer()
        if hello != {'ready': True}:
            raise AssertionError('not ready: %r %s' % (hello, self.errors()))
        self.warming = len(self.events())
        return self

    def end(self):
        """Closes our writing half; the bridge's exit status."""
        self.socket.shutdown(socket.SHUT_WR)
        return self.process.wait(PATIENCE)

    def events(self, kind=None, everything=False):
        """What the office was asked for since the bridge was ready (or since its start)."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding='utf-8') as log:
            events = [json.loads(line) for line in log][0 if everything else self.warming:]
        return [e for e in events if kind is None or e['event'] == kind]

    def errors(self):
        with open(os.path.join(self.folder, 'bridge.err'), encoding='utf-8', errors='replace') as err:
            return err.read()

    def close(self):
        self.socket.close()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        shutil.rmtree(self.folder)


def file_url(path):
    return 'file://' + path


def prop(name, value):
    return {'$struct': 'com.sun.star.beans.PropertyValue', 'members': [['Name', name], ['Value', value]]}


def load(url, *props):
    return {'op': 'call', 'obj': 2, 'name': 'loadComponentFromURL', 'args': [url, '_blank', 0, list(props)]}


def stream_of(url, spelled='openFileRead'):
    """The argument that has the bridge open the file where it is passed."""
    return {'$call': {'obj': 3, 'name': spelled, 'args': [url]}}


class BridgeCase(unittest.TestCase):
    def bridge(self, office=None, seconds=30):
        bridge = Bridge(office, seconds)
        self.addCleanup(bridge.close)
        return bridge

    def document(self, bridge, name='words.odt'):
        """A file of the bridge's folder and a load of it through its stream."""
        path = os.path.join(bridge.folder, name)
        with open(path, 'w') as f:
            f.write('words\n')
        return path, load(file_url(path), prop('Hidden', True), prop('InputStream', stream_of(file_url(path))))


class Framing(BridgeCase):
    def test_each_request_line_gets_its_answer_however_its_bytes_arrive(self):
        bridge = self.bridge().ready()
        # Bytes cut inside a request, and inside a character of it; two
        # requests in one write.
        put = json.dumps({'op': 'put', 'obj': 4, 'name': 'title', 'value': 'Grüße'}, ensure_ascii=False).encode()
        cut = put.index('ü'.encode()) + 1
        self.assertEqual(bridge.ask(load('private:factory/swriter')), {'result': {'$obj': 4}})
        bridge.send(b'{"op": "pi')
        bridge.send(b'ng"}\n' + put[:cut])
        bridge.send(put[cut:] + b'\n{"op": "get", "obj": 4, "name": "TITLE"}\n')
        self.assertEqual([bridge.answer() for _ in range(3)],
                         [{'result': True}, {'result': None}, {'result': 'Grüße'}])

    def test_requests_and_their_answers(self):
        bridge = self.bridge().ready()
        path, _ = self.document(bridge)
        # (request as it is written, its answer: ERROR for any error, None
        # for none), one after the other on one bridge.
        steps = [
            # Members are found ignoring case, whatever the spelling.
            (load(file_url(path)), {'result': {'$obj': 4}}),
            ({'op': 'call', 'obj': 4, 'name': 'SUPPORTSSERVICE', 'args': ['com.sun.star.text.TextDocument']},
             {'result': True}),
            ({'op': 'call', 'obj': 4, 'name': 'noSuchMember', 'args': []}, {'error': 'Unknown name: noSuchMember'}),
            # A line that is no request, or a request without its parts,
            # fails alone.
            (b'{"op": \n', ERROR),
            (b'not a request\n', ERROR),
            ({'obj': 4, 'name': 'close'}, ERROR),
            ({'op': 'call', 'obj': 99, 'name': 'close', 'args': [True]}, ERROR),
            ({'op': 'ping'}, {'result': True}),
            # Structs, lists of structs inside them, omitted arguments.
            ({'op': 'call', 'obj': 4, 'name': 'storeToURL',
              'args': [file_url(os.path.join(bridge.folder, 'out.pdf')),
                       [prop('FilterName', 'writer_pdf_Export'), prop('FilterData', [prop('SelectPdfVersion', 1)]),
                        prop('Password', {'$omitted': True})]]},
             {'result': None}),
            # Objects let go of go with any request; the kept ones stay.
            ({'op': 'ping', 'release': [4, 1, 2, 3]}, {'result': True}),
            ({'op': 'call', 'obj': 4, 'name': 'close', 'args': [True]}, ERROR),
            ({'op': 'release', 'release': [4], 'reply': False}, None),
            (load(file_url(path)), {'result': {'$obj': 5}}),
        ]
        for request, expected in steps:
            with self.subTest(request=request):
                bridge.send(request)
                if expected is ERROR:
                    self.assertEqual(list(bridge.answer()), ['error'])
                elif expected is not None:
                    self.assertEqual(bridge.answer(), expected)
        store = bridge.events('store')[-1]
        self.assertEqual(store['props'], {'FilterName': 'writer_pdf_Export',
                                          'FilterData': {'Any': '[]com.sun.star.beans.PropertyValue',
                                                         'value': [{'Name': 'SelectPdfVersion', 'Value': 1}]},
                                          'Password': None})
        self.assertEqual(bridge.end(), 0)


class PostedClose(BridgeCase):
    # The converter does not wait for the close of a stored document: the
    # next job's load follows at once and takes the close's answer first.
    # Its stream opens as soon as the bridge reads it, beside the close
    # (the office's close here waits for that open).
    def test_the_close_is_answered_first_and_the_next_stream_opens_beside_it(self):
        for spelled in ('openFileRead', 'OPENFILEREAD'):
            with self.subTest(spelled=spelled):
                bridge = self.bridge({'close_waits_for_open': True}).ready()
                first, first_load = self.document(bridge, 'first.odt')
                second, _ = self.document(bridge, 'second.odt')
                self.assertEqual(bridge.ask(first_load), {'result': {'$obj': 4}})
                bridge.send({'op': 'call', 'obj': 4, 'name': 'close', 'args': [True]},
                            load(file_url(second), prop('InputStream', stream_of(file_url(second), spelled))))
                self.assertEqual(bridge.answer(), {'result': None})
                self.assertEqual(bridge.answer(), {'result': {'$obj': 5}})
                closed = bridge.events('closed')
                self.assertEqual(closed, [{'event': 'closed', 'url': file_url(first), 'opened_meanwhile': True}])
                # Each stream was opened once, and the load got it.
                self.assertEqual([e['url'] for e in bridge.events('open')], [file_url(first), file_url(second)])
                self.assertEqual(bridge.events('load')[-1]['props'], {'InputStream': {'object': 'stream'}})
                self.assertEqual(bridge.end(), 0)


class StreamThatCannotBeOpened(BridgeCase):
    def test_its_load_fails_alone_with_the_offices_message_and_the_next_is_answered_in_turn(self):
        bridge = self.bridge().ready()
        missing = file_url(os.path.join(bridge.folder, 'missing.odt'))
        path, good = self.document(bridge)
        bridge.send(load(missing, prop('InputStream', stream_of(missing))), good)
        self.assertEqual(bridge.answer(), {'error': 'The file does not exist: ' + missing})
        self.assertEqual(bridge.answer(), {'result': {'$obj': 4}})
        # The office was never asked to load what had no stream.
        self.assertEqual([e['url'] for e in bridge.events('load')], [file_url(path)])
        self.assertEqual(bridge.end(), 0)


class EndOfInput(BridgeCase):
    # However reading the requests ends, the bridge ends: with the converter
    # gone, nothing else would end it.
    def test_the_requests_read_before_the_end_are_answered(self):
        bridge = self.bridge().ready()
        bridge.send({'op': 'ping'}, {'op': 'ping'})
        self.assertEqual(bridge.end(), 0)
        self.assertEqual([bridge.answer(), bridge.answer()], [{'result': True}] * 2)
        self.assertEqual(bridge.line(), b'')

    def test_the_bridge_ends_however_reading_ends(self):
        cases = [
            ('end of input', lambda b: b.socket.shutdown(socket.SHUT_WR)),
            ('bytes that are no text', lambda b: b.send(b'\xff\xfe\n')),
            ('our end closed', lambda b: b.socket.close()),
        ]
        for name, ending in cases:
            with self.subTest(name):
                bridge = self.bridge().ready()
                self.assertEqual(bridge.ask({'op': 'ping'}), {'result': True})
                ending(bridge)
                self.assertIsNotNone(bridge.process.wait(PATIENCE))

    def test_a_bridge_whose_peer_has_gone_before_it_was_ready_ends(self):
        bridge = self.bridge()
        bridge.socket.close()
        self.assertIsNotNone(bridge.process.wait(PATIENCE))


class Start(BridgeCase):
    def test_the_bridge_retries_its_connection_and_warms_each_kind_before_it_is_ready(self):
        bridge = self.bridge({'connect_failures': 3, 'warm_fails': ['.xls']}).ready()
        resolves = bridge.events('resolve', everything=True)
        self.assertEqual(len(resolves), 4)
        self.assertEqual(resolves[0]['url'],
                         'uno:pipe,name=pipe-of-the-test;urp;StarOffice.ComponentContext')
        stores = [(os.path.basename(e['url']), e['props']['FilterName'])
                  for e in bridge.events('store', everything=True)]
        # Each kind is made in its format and exported; one that fails
        # keeps none of the others from it.
        self.assertEqual(stores, [('warm.doc', 'MS Word 97'), ('warm.pdf', 'writer_pdf_Export'),
                                  ('warm.docx', 'MS Word 2007 XML'), ('warm.pdf', 'writer_pdf_Export'),
                                  ('warm.xls', 'MS Excel 97'),
                                  ('warm.xlsx', 'Calc MS Excel 2007 XML'), ('warm.pdf', 'calc_pdf_Export'),
                                  ('warm.ppt', 'MS PowerPoint 97'), ('warm.pdf', 'impress_pdf_Export'),
                                  ('warm.pptx', 'Impress MS PowerPoint 2007 XML'), ('warm.pdf', 'impress_pdf_Export')])
        self.assertEqual(len(bridge.events('close', everything=True)), 11)
        # Nothing of it is left in the worker's folder.
        self.assertEqual(sorted(os.listdir(bridge.folder)), ['bridge.err', 'office.log'])
        self.assertEqual(bridge.ask({'op': 'ping'}), {'result': True})

    def test_an_office_that_never_answers_is_told_once_its_time_is_up(self):
        bridge = self.bridge({'connect_failures': -1}, seconds=0.2)
        self.assertEqual(bridge.answer(), {'error': "No connection to the office: Connector : couldn't connect to pipe"})
        self.assertEqual(bridge.line(), b'')
        self.assertEqual(bridge.process.wait(PATIENCE), 0)


if __name__ == '__main__':
    unittest.main()
