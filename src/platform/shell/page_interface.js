// Installed by the shell at document start in the top frame of the app's own origin.
// The launch secret lives only in this closure; frames never see it.
(function () {
  'use strict';
  if (window.top !== window) return;
  var here = location.protocol + '//' + location.host;
  var allowed = '@ORIGINS@'.split(' ');
  if (allowed.indexOf(here) < 0) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.veyo;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var secret = '@SECRET@';
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var callbacks = new Map();
  var nextCallback = 1;
  // Calls whose answer the shell sends later, by id (see settle).
  var waiting = new Map();
  var nextCall = 1;

  function asText(err) {
    if (err && typeof err === 'object' && 'message' in err) return String(err.message);
    return String(err);
  }

  function settle(id, ok, text) {
    var call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    if (!ok) return call.reject(String(text));
    var value;
    try {
      value = text === '' ? null : parse(text);
    } catch (e) {
      return call.reject(asText(e));
    }
    call.resolve(value);
  }

  function invoke(command, args) {
    var id = nextCall++;
    var text;
    try {
      text = stringify({ secret: secret, id: id, cmd: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return new Promise(function (resolve, reject) {
      waiting.set(id, { resolve: resolve, reject: reject });
      // A text is the answer itself; undefined means it comes later through settle.
      post(text).then(
        function (reply) {
          if (typeof reply === 'string') settle(id, true, reply);
        },
        function (err) {
          settle(id, false, asText(err));
        }
      );
    });
  }

  function transformCallback(fn) {
    var id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Called by the shell with a JSON text; the payload is data, never script.
  function deliver(handler, record) {
    var fn = callbacks.get(handler);
    if (typeof fn !== 'function') return;
    var value;
    try {
      value = parse(record);
    } catch (e) {
      return;
    }
    try {
      fn(value);
    } catch (e) {
      console.error('[veyo-shell] event listener failed', e);
    }
  }

  Object.defineProperty(window, '__veyoShell', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      __deliver: deliver,
      __settle: settle
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
  Object.defineProperty(window, '__VEYO_DESKTOP__', {
    value: true,
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
