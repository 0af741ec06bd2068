// The module's WebGL2 context, made here because only JavaScript can make a canvas: one of its own,
// never shown (an OffscreenCanvas where there is one, which a worker also has), registered with
// Emscripten's GL so that the renderer's OpenGL ES calls reach it. 0 where there is none (Node, a
// browser without WebGL2).
mergeInto(LibraryManager.library, {
  lw_webgl_context__deps: ['$GL'],
  lw_webgl_context: function () {
    var canvas = typeof OffscreenCanvas != 'undefined' ? new OffscreenCanvas(1, 1)
      : typeof document != 'undefined' ? document.createElement('canvas') : null;
    if (!canvas) return 0;
    // The frame is drawn into a texture and read back: the canvas's own buffer holds nothing.
    return GL.createContext(canvas, {
      majorVersion: 2, minorVersion: 0, alpha: false, depth: false, stencil: false, antialias: false,
      premultipliedAlpha: false, preserveDrawingBuffer: false, powerPreference: 'high-performance',
      failIfMajorPerformanceCaveat: false, enableExtensionsByDefault: false,
    }) || 0;
  },
});
