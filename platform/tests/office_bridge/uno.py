# A stand-in for the office suite's Python-UNO binding, for the tests of the
# office bridge: the bridge imports it in place of the real one, and what the
# bridge asks of the office reaches a small office of ours that records each
# step as a JSON line in the file $FAKE_OFFICE_LOG.
#
# $FAKE_OFFICE (JSON) sets how the office behaves:
#   connect_failures   connections refused before one is taken (-1: all)
#   close_waits_for_open
#                      closing a document loaded from a stream, as a job's
#                      are, waits (at most 30 s) for a stream opened after
#                      that load: the close of one job ends only once the
#                      next job's stream is open, as when the office is slow
#                      to close
#   warm_fails         extensions whose documents cannot be stored
#
# Objects of the office are of a class named "pyuno", as the binding's are.
import json
import os
import sys
import threading
import types

_script = json.loads(os.environ.get('FAKE_OFFICE') or '{}')
_log_lock = threading.Lock()
_opens = [0]  # streams opened so far
_opens_changed = threading.Condition()


def record(event, **details):
    details['event'] = event
    with _log_lock:
        with open(os.environ['FAKE_OFFICE_LOG'], 'a', encoding='utf-8') as log:
            log.write(json.dumps(details, default=str) + '\n')


class OfficeError(Exception):
    """An office error: its text is in Message, as the binding's are."""

    def __init__(self, message):
        super().__init__(message)
        self.Message = message


def office_object(cls):
    cls.__name__ = 'pyuno'
    return cls


class Any:
    def __init__(self, type_name, value):
        self.typeName, self.value = type_name, value


class PropertyValue:
    def __init__(self, Name='', Value=None):
        self.Name, self.Value = Name, Value


class Struct:
    def __init__(self, type_name):
        self.typeName = type_name


def createUnoStruct(type_name):
    if type_name == 'com.sun.star.beans.PropertyValue':
        return PropertyValue()
    return Struct(type_name)


def systemPathToFileUrl(path):
    return 'file://' + path


def fileUrlToSystemPath(url):
    return url[len('file://'):]


def plain(value):
    """A value as the log shows it: structs, lists and office objects spelled out."""
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, PropertyValue):
        return {'Name': value.Name, 'Value': plain(value.Value)}
    if isinstance(value, Any):
        return {'Any': value.typeName, 'value': plain(value.value)}
    if isinstance(value, Struct):
        return {'struct': value.typeName, **{k: plain(v) for k, v in vars(value).items() if k != 'typeName'}}
    if type(value).__name__ == 'pyuno':
        return {'object': value.kind}
    return value


def properties(values):
    return {p.Name: plain(p.Value) for p in values}


@office_object
class Stream:
    kind = 'stream'

    def __init__(self, url):
        self.url = url


@office_object
class Document:
    kind = 'document'

    def __init__(self, url, streamed=False):
        self.url, self.streamed = url, streamed
        self.Title = ''
        self.opens_at_load = _opens[0]

    def storeToURL(self, url, props):
        props = properties(props)
        record('store', url=url, props=props)
        path = fileUrlToSystemPath(url)
        if os.path.splitext(path)[1] in _script.get('warm_fails', ()):
            raise OfficeError('Cannot store ' + url)
        with open(path, 'w') as made:
            made.write('made\n')

    def close(self, deliver):
        record('close', url=self.url, deliver=deliver)
        if _script.get('close_waits_for_open') and self.streamed:
            with _opens_changed:
                opened = _opens_changed.wait_for(lambda: _opens[0] > self.opens_at_load, 30)
            record('closed', url=self.url, opened_meanwhile=opened)

    def supportsService(self, name):
        return name == 'com.sun.star.text.TextDocument'


@office_object
class Desktop:
    kind = 'desktop'

    def loadComponentFromURL(self, url, target, flags, props):
        props = properties(props)
        record('load', url=url, target=target, flags=flags, props=props)
        if not url.startswith('private:') and 'InputStream' not in props and \
                not os.path.exists(fileUrlToSystemPath(url)):
            return None
        return Document(url, 'InputStream' in props)

    def terminate(self):
        record('terminate')
        return True


@office_object
class FileAccess:
    kind = 'file access'

    def openFileRead(self, url):
        record('open', url=url)
        if not os.path.exists(fileUrlToSystemPath(url)):
            raise OfficeError('The file does not exist: ' + url)
        with _opens_changed:
            _opens[0] += 1
            _opens_changed.notify_all()
        return Stream(url)


@office_object
class Manager:
    kind = 'service manager'

    def createInstanceWithContext(self, name, context):
        record('create', name=name)
        made = {'com.sun.star.frame.Desktop': Desktop, 'com.sun.star.ucb.SimpleFileAccess': FileAccess,
                'com.sun.star.bridge.UnoUrlResolver': Resolver}
        return made[name]()


@office_object
class Context:
    kind = 'context'

    def __init__(self):
        self.ServiceManager = Manager()


@office_object
class Resolver:
    kind = 'resolver'
    refused = 0

    def resolve(self, url):
        record('resolve', url=url)
        failures = _script.get('connect_failures', 0)
        if failures < 0 or Resolver.refused < failures:
            Resolver.refused += 1
            raise OfficeError('Connector : couldn\'t connect to pipe')
        return Context()


def getComponentContext():
    return Context()


# The binding makes the office's types importable as modules.
for _name in ('com', 'com.sun', 'com.sun.star', 'com.sun.star.beans'):
    sys.modules[_name] = types.ModuleType(_name)
sys.modules['com.sun.star.beans'].PropertyValue = PropertyValue
