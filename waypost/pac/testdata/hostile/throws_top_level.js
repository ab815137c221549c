// Throws while loading.
throw new TypeError("broken configuration");
