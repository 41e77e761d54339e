/* korax.Device.read_into's call, as a CPython function: the acquisition loop's read with the
 * least that a call from Python can cost (ctypes and a pybind11 trial both cost about three times
 * more per call; python/README.md has the figures). It does not link the library: bind() hands it
 * KORAX_ReadFIFO of the very library that ctypes loaded, so both work on the same devices. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>
#include <string.h>

typedef int32_t (*ReadFifo)(void* record, int32_t count, uint16_t* samples);
typedef int32_t (*ReadAvailable)(void* record, int32_t* available);

static ReadFifo readFifo;
static ReadAvailable readAvailable;
static PyObject* errorType; /* korax.KoraxError */

static int functionAt(PyObject* address, void* function, size_t size) {
  void* pointer = PyLong_AsVoidPtr(address);
  if (pointer == NULL) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "no function at address 0");
    return -1;
  }
  memcpy(function, &pointer, size);
  return 0;
}

/* bind(address of KORAX_ReadFIFO, address of KORAX_GetFIFOReadAvailable, KoraxError) */
static PyObject* bind(PyObject* self, PyObject* args) {
  (void)self;
  PyObject* read;
  PyObject* available;
  PyObject* error;
  if (!PyArg_ParseTuple(args, "OOO", &read, &available, &error)) return NULL;
  if (functionAt(read, &readFifo, sizeof readFifo) < 0 ||
      functionAt(available, &readAvailable, sizeof readAvailable) < 0)
    return NULL;
  Py_XSETREF(errorType, Py_NewRef(error));
  Py_RETURN_NONE;
}

static int isUint16(const Py_buffer* view) {
  const char* format = view->format != NULL ? view->format : "B";
  if (format[0] == '=' || format[0] == '<' || format[0] == '@') ++format;
  return view->itemsize == 2 && strcmp(format, "H") == 0;
}

/* Argument `name` as an integer from 0 to `high` (a Python or NumPy integer), or -1 with
 * ValueError set, worded as the package's other arguments are. */
static Py_ssize_t argument(PyObject* value, const char* name, Py_ssize_t high) {
  PyObject* number = PyNumber_Index(value);
  if (number == NULL) {
    PyErr_Format(PyExc_ValueError, "%s must be an integer, not %s", name, Py_TYPE(value)->tp_name);
    return -1;
  }
  const Py_ssize_t result = PyLong_AsSsize_t(number);
  const int overflow = result == -1 && PyErr_Occurred();
  if (overflow || result < 0 || result > high) {
    PyErr_Clear();
    PyErr_Format(PyExc_ValueError, "%s must be 0 to %zd, not %S", name, high, number);
    Py_DECREF(number);
    return -1;
  }
  Py_DECREF(number);
  return result;
}

static PyObject* raiseStatus(int32_t status, const char* function) {
  PyObject* error = PyObject_CallFunction(errorType, "isz", (int)status, NULL, function);
  if (error != NULL) {
    PyErr_SetObject(errorType, error);
    Py_DECREF(error);
  }
  return NULL;
}

/* The count to read into `room` elements: `count`, or without one (None) what the FIFO holds,
 * `room` at most; -1 with the error set. */
static Py_ssize_t countOf(void* record, PyObject* count, Py_ssize_t room) {
  const Py_ssize_t most = room < INT32_MAX ? room : INT32_MAX;
  if (count != Py_None) return argument(count, "count", most);
  int32_t available = 0;
  const int32_t status = readAvailable(record, &available);
  if (status != 0) {
    raiseStatus(status, "KORAX_GetFIFOReadAvailable");
    return -1;
  }
  return available < most ? available : most;
}

/* read_into(record, samples, count or None, start) -> count */
static PyObject* readInto(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  (void)self;
  if (nargs != 4) {
    PyErr_SetString(PyExc_TypeError, "read_into(record, samples, count, start)");
    return NULL;
  }
  if (readFifo == NULL || readAvailable == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "korax._fifo is not bound to the library");
    return NULL;
  }
  void* record = PyLong_AsVoidPtr(args[0]);
  if (record == NULL && PyErr_Occurred()) return NULL;
  Py_buffer view;
  if (PyObject_GetBuffer(args[1], &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0)
    return NULL;
  if (!isUint16(&view)) {
    PyBuffer_Release(&view);
    PyErr_SetString(PyExc_TypeError, "read_into needs an array of dtype uint16");
    return NULL;
  }
  const Py_ssize_t size = view.len / 2;
  const Py_ssize_t first = argument(args[3], "start", size);
  const Py_ssize_t count = first < 0 ? -1 : countOf(record, args[2], size - first);
  int32_t status = 0;
  if (count > 0) status = readFifo(record, (int32_t)count, (uint16_t*)view.buf + first);
  PyBuffer_Release(&view);
  if (count < 0) return NULL;
  if (status != 0) return raiseStatus(status, "KORAX_ReadFIFO");
  return PyLong_FromSsize_t(count);
}

static PyMethodDef methods[] = {
    {"bind", bind, METH_VARARGS, "bind(address of KORAX_ReadFIFO, KoraxError)"},
    {"read_into", (PyCFunction)(void (*)(void))readInto, METH_FASTCALL,
     "read_into(record, samples, count, start) -> count"},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "_fifo", NULL, -1, methods, NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__fifo(void) {
  return PyModule_Create(&module);
}
