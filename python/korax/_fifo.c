/* korax.Device.read_into's call, as a CPython function: the acquisition loop's read with the
 * least that a call from Python can cost (ctypes and a pybind11 trial both cost about three times
 * more per call; python/README.md has the figures). It does not link the library: bind() hands it
 * KORAX_ReadFIFO of the very library that ctypes loaded, so both work on the same devices. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>
#include <string.h>

typedef int32_t (*ReadFifo)(void* record, int32_t count, uint16_t* samples);

static ReadFifo readFifo;
static PyObject* errorType; /* korax.KoraxError */

/* bind(address of KORAX_ReadFIFO, KoraxError) */
static PyObject* bind(PyObject* self, PyObject* args) {
  (void)self;
  PyObject* address;
  PyObject* error;
  if (!PyArg_ParseTuple(args, "OO", &address, &error)) return NULL;
  void* function = PyLong_AsVoidPtr(address);
  if (function == NULL) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "no function at address 0");
    return NULL;
  }
  memcpy(&readFifo, &function, sizeof readFifo);
  Py_XSETREF(errorType, Py_NewRef(error));
  Py_RETURN_NONE;
}

static int isUint16(const Py_buffer* view) {
  const char* format = view->format != NULL ? view->format : "B";
  if (format[0] == '=' || format[0] == '<' || format[0] == '@') ++format;
  return view->itemsize == 2 && strcmp(format, "H") == 0;
}

/* The sample count wanted from `start` on, or -1 with the error set. */
static Py_ssize_t countOf(PyObject* count, PyObject* start, Py_ssize_t size, Py_ssize_t* first) {
  *first = PyLong_AsSsize_t(start);
  if (*first == -1 && PyErr_Occurred()) return -1;
  const Py_ssize_t wanted = count == Py_None ? size - *first : PyLong_AsSsize_t(count);
  if (wanted == -1 && PyErr_Occurred()) return -1;
  if (*first < 0 || wanted < 0 || wanted > size - *first || wanted > INT32_MAX) {
    PyErr_Format(PyExc_ValueError, "cannot read %zd samples into an array of %zd from index %zd",
                 wanted, size, *first);
    return -1;
  }
  return wanted;
}

static PyObject* raiseStatus(int32_t status) {
  PyObject* error = PyObject_CallFunction(errorType, "isz", (int)status, NULL, "KORAX_ReadFIFO");
  if (error != NULL) {
    PyErr_SetObject(errorType, error);
    Py_DECREF(error);
  }
  return NULL;
}

/* read_into(record, samples, count, start) -> count */
static PyObject* readInto(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  (void)self;
  if (nargs != 4) {
    PyErr_SetString(PyExc_TypeError, "read_into(record, samples, count, start)");
    return NULL;
  }
  if (readFifo == NULL) {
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
  Py_ssize_t first = 0;
  const Py_ssize_t count = countOf(args[2], args[3], view.len / 2, &first);
  int32_t status = 0;
  if (count > 0) status = readFifo(record, (int32_t)count, (uint16_t*)view.buf + first);
  PyBuffer_Release(&view);
  if (count < 0) return NULL;
  if (status != 0) return raiseStatus(status);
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
