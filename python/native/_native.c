/* kox._native: the hot path of Reader.exec in C. A ctypes call with the
 * eight arguments of kox_exec_cmd costs several times the in-process command
 * itself; this object keeps the stack, the answer buffer and the function,
 * and takes only what changes per command. The package falls back to ctypes
 * when the module is missing (a pip install without a compiler).
 *
 * The function comes from the package's ctypes handle on libkox_lib, so the
 * module does not link the library and cannot load a second copy of it.
 * Built against the stable ABI (Python 3.10 and later): one file for every
 * interpreter version. */
#define PY_SSIZE_T_CLEAN
#define Py_LIMITED_API 0x030A0000
#include <Python.h>

#include <stdint.h>

/* kox_exec_cmd of kox_lib.h, spelled out: the module needs only its address. */
typedef uint32_t (*exec_cmd_fn)(void *stack, uint16_t command, const void *params,
                                uint32_t params_len, void *answer, uint32_t answer_size,
                                uint32_t *answer_len, uint32_t timeout_ms);

typedef struct {
    PyObject_HEAD
    exec_cmd_fn exec_cmd;
    void *stack;
    uint32_t size;
    unsigned char *answer; /* `size` bytes, owned */
} Exec;

static void exec_dealloc(PyObject *self) {
    Exec *exec = (Exec *)self;
    PyTypeObject *type = Py_TYPE(self);
    PyMem_Free(exec->answer);
    freefunc free_object = (freefunc)PyType_GetSlot(type, Py_tp_free);
    free_object(self);
    Py_DECREF(type); /* instances of a heap type hold a reference to it */
}

/* Exec(function, stack, size): `function` is the address of kox_exec_cmd,
 * `stack` the reader's stack; the answer buffer has `size` bytes. The caller
 * keeps the stack alive while the object is used. */
static PyObject *exec_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    PyObject *function, *stack;
    unsigned int size;
    static char *keywords[] = {"function", "stack", "size", NULL};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOI", keywords, &function, &stack, &size))
        return NULL;
    void *function_address = PyLong_AsVoidPtr(function);
    void *stack_address = PyLong_AsVoidPtr(stack);
    if (PyErr_Occurred()) return NULL;
    if (!function_address || !stack_address || size == 0) {
        PyErr_SetString(PyExc_ValueError, "Exec needs a function, a stack and a buffer size");
        return NULL;
    }
    unsigned char *answer = PyMem_Malloc(size);
    if (!answer) return PyErr_NoMemory();
    allocfunc alloc = (allocfunc)PyType_GetSlot(type, Py_tp_alloc);
    Exec *exec = (Exec *)alloc(type, 0);
    if (!exec) {
        PyMem_Free(answer);
        return NULL;
    }
    exec->exec_cmd = (exec_cmd_fn)function_address;
    exec->stack = stack_address;
    exec->size = size;
    exec->answer = answer;
    return (PyObject *)exec;
}

/* run(command, params, timeout): runs the command (code 0..0xFFFF) with
 * `params` (bytes) and `timeout` in ms (wrapped to 32 bits, as a C
 * uint32_t). Returns the answer as bytes, or the status (an int) when the
 * command failed. The interpreter lock is released during the command. */
static PyObject *exec_run(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    Exec *exec = (Exec *)self;
    if (nargs != 3) {
        PyErr_SetString(PyExc_TypeError, "run(command, params, timeout)");
        return NULL;
    }
    long command = PyLong_AsLong(args[0]);
    if (command == -1 && PyErr_Occurred()) return NULL;
    if (command < 0 || command > 0xFFFF) {
        PyErr_SetString(PyExc_ValueError, "a command code is 0..0xFFFF");
        return NULL;
    }
    if (!PyBytes_Check(args[1])) {
        PyErr_SetString(PyExc_TypeError, "params must be bytes");
        return NULL;
    }
    char *params;
    Py_ssize_t params_len;
    if (PyBytes_AsStringAndSize(args[1], &params, &params_len) < 0) return NULL;
    if ((size_t)params_len > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "params too long");
        return NULL;
    }
    unsigned long timeout = PyLong_AsUnsignedLongMask(args[2]);
    if (timeout == (unsigned long)-1 && PyErr_Occurred()) return NULL;

    uint32_t length = 0;
    uint32_t rc;
    Py_BEGIN_ALLOW_THREADS
    rc = exec->exec_cmd(exec->stack, (uint16_t)command, params, (uint32_t)params_len,
                        exec->answer, exec->size, &length, (uint32_t)timeout);
    Py_END_ALLOW_THREADS
    if (rc != 0) return PyLong_FromUnsignedLong(rc);
    if (length > exec->size) length = exec->size; /* never beyond the buffer */
    return PyBytes_FromStringAndSize((const char *)exec->answer, length);
}

static PyMethodDef exec_methods[] = {
    {"run", (PyCFunction)(void (*)(void))exec_run, METH_FASTCALL,
     "run(command, params, timeout) -> the answer (bytes) or the failed status (int)"},
    {NULL, NULL, 0, NULL},
};

static PyType_Slot exec_slots[] = {
    {Py_tp_new, exec_new},
    {Py_tp_dealloc, exec_dealloc},
    {Py_tp_methods, exec_methods},
    {Py_tp_doc, "Exec(function, stack, size): kox_exec_cmd on one stack, with a kept buffer"},
    {0, NULL},
};

static PyType_Spec exec_spec = {
    .name = "kox._native.Exec",
    .basicsize = sizeof(Exec),
    .flags = Py_TPFLAGS_DEFAULT,
    .slots = exec_slots,
};

static int native_exec(PyObject *module) {
    PyObject *type = PyType_FromSpec(&exec_spec);
    if (!type) return -1;
    if (PyModule_AddObject(module, "Exec", type) < 0) {
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

static PyModuleDef_Slot native_slots[] = {
    {Py_mod_exec, native_exec},
    {0, NULL},
};

static struct PyModuleDef native_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = "kox._native",
    .m_doc = "The compiled hot path of Reader.exec (optional).",
    .m_slots = native_slots,
};

PyMODINIT_FUNC PyInit__native(void) {
    return PyModuleDef_Init(&native_module);
}
