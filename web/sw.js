// SPDX-License-Identifier: MIT
// The page's service worker: the page plays with no network once it has loaded. The build puts
// two lines above this one: `version`, the cache's name, which changes with any file of the
// page, and `files`, the page's addresses (the assets' with their content's hash).
//
// The page itself is asked of the network first, so a new version shows at the next visit; the
// cache answers when there is no network. Everything else comes from the cache. A new version of
// this file installs its own cache, takes over at once, and deletes the old caches.
/* global version, files */
'use strict';

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(version).then((cache) => cache.addAll(files))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('tovalin-') && name !== version)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  if (request.mode === 'navigate') {
    event.respondWith(fetch(request).catch(async () =>
      (await caches.match('./', { cacheName: version })) ?? Response.error()));
    return;
  }
  event.respondWith(caches.match(request, { cacheName: version })
    .then((cached) => cached ?? fetch(request)));
});
