/* rig_call_measure(fn, args, nargs, popped): calls fn with nargs DWORD arguments
   pushed right to left, stores in *popped how many argument bytes the callee
   removed from the stack (4*nargs for a standard call, 0 for a C call), and
   returns what fn left in EAX. The stack is restored whatever fn did. */
        .text
        .globl  _rig_call_measure
_rig_call_measure:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    12(%ebp), %esi
        movl    16(%ebp), %ecx
        movl    %esp, %edi
1:      testl   %ecx, %ecx
        jz      2f
        pushl   -4(%esi,%ecx,4)
        decl    %ecx
        jmp     1b
2:      call    *8(%ebp)
        movl    %esp, %ecx
        subl    %edi, %ecx
        movl    16(%ebp), %edx
        leal    (%ecx,%edx,4), %ecx
        movl    20(%ebp), %edx
        movl    %ecx, (%edx)
        movl    %edi, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
